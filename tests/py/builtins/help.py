# exp: by hand. help() greets with the firmware version; help(obj) names the
# object and its type, then lists a module's dict.
help()
import korvane
help(korvane)
