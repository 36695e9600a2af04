-- What Ardour 7 shows of each plug-in's LV2 facts, by URI: read by
-- ardour-session.lua, which compares it with Ardour's own view of the
-- plug-in. Written out by hand from the facts files, so that a fact lost on
-- the way (in the facts, the generator or the Turtle) fails the check.
--
--   class      the plug-in's category as Ardour names its LV2 class
--   creator    its maintainer's name ("Unknown" when there is none)
--   comment    the plug-in's description (nil: none)
--   ports      every port by index: `label`, `comment` (nil: none),
--              `print_fmt` (how Ardour prints the port's unit; "" unless
--              given) and, for a control input, `control`, its descriptor:
--              `lower`, `upper`, `normal` (the default), the flags
--              `logarithmic`, `integer_step`, `toggled`, `enumeration` (false
--              unless given) and `scale_points` (label -> value; none unless
--              given)
--   groups     by audio output, in order: the name of its port group (nil:
--              none, and Ardour names the group after the port)
--   presets    by name: the control inputs' values, in control-input order;
--              the list is the plug-in's whole preset list
return {
  ["urn:mpmodule:Quorvale:Tarnwick%20Quorvale"] = {
    class = "Converter Plugin",
    creator = "The Quorvale developers",
    comment = "Turns a time in seconds into the control voltage of the Varrow envelope generator's "
      .. "segment times: 2.5 V per decade, 0 V at 1 ms, delivered as volts x 0.1 (1.0 stands for 10 V).",
    ports = {
      [0] = {label = "Time (Floats)", comment = "The segment time to convert.", print_fmt = "%.3f s",
        control = {lower = 0.001, upper = 10, normal = 0.001, logarithmic = true}},
      [1] = {label = "Volts (Varrow)",
        comment = "The segment time's voltage x 0.1: 0.25 at 10 ms, 0.5 at 100 ms, 0.75 at 1 s, 1.0 at 10 s."},
    },
    groups = {},
    presets = {["10 ms"] = {0.01}, ["100 ms"] = {0.1}, ["1 s"] = {1}, ["10 s"] = {10}},
  },
  ["urn:mpmodule:Panner:Example%20Panner"] = {
    class = "Spatial Plugin",
    creator = "The Quorvale developers",
    comment = "Places a mono signal in the stereo field.",
    ports = {
      [0] = {label = "Signal", comment = "The mono signal to place."},
      [1] = {label = "Pan", comment = "The position: -1 left, 0 centre, 1 right.",
        control = {lower = -1, upper = 1, normal = 0}},
      [2] = {label = "Left"},
      [3] = {label = "Right"},
    },
    groups = {"Stereo output", "Stereo output"},
    presets = {Left = {-1}, Centre = {0}, Right = {1}},
  },
  ["urn:mpmodule:Interval:Example%20Interval"] = {
    class = "Converter Plugin",
    creator = "The Quorvale developers",
    comment = "A musical interval as a frequency ratio and in cents.",
    ports = {
      [0] = {label = "Semitones", comment = "The interval's size.", print_fmt = "%.0f semi",
        control = {lower = -120, upper = 120, normal = 0, integer_step = true}},
      [1] = {label = "Down", comment = "The interval's direction.", control = {
        lower = 0, upper = 1, normal = 0, toggled = true, scale_points = {Up = 0, Down = 1}}},
      [2] = {label = "Ratio",
        comment = "The frequency ratio: 2 to the power of semitones / 12, its inverse downwards."},
      [3] = {label = "Cents", comment = "The interval in cents, negative downwards.", print_fmt = "%.0f ct"},
    },
    groups = {},
    presets = {["Octave up"] = {12, 0}, ["Fifth up"] = {7, 0}, ["Octave down"] = {12, 1}},
  },
  ["urn:mpmodule:Skeleton:My%20Skeleton"] = {
    class = "Utility Plugin",
    creator = "Unknown",
    ports = {
      [0] = {label = "Signal"},
      [1] = {label = "Gain", control = {lower = 0, upper = 4, normal = 1}},
      [2] = {label = "Out"},
    },
    groups = {},
    presets = {},
  },
}
