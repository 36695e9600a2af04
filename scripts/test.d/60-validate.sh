# The conformance validator on the shipped library and its LV2 bundle, with
# the reports in the log.
source "$(dirname "$0")/../lib/common.sh"
cmake --preset default >/dev/null
cmake --build --preset default -j"$JOBS" --target mphost Quorvale Quorvale_lv2
build/default/host/mphost validate build/default/Quorvale.so
build/default/host/mphost validate build/default/lv2/Quorvale.lv2
