# Turns the headers' line comments into Doxygen comments: a comment on lines
# of its own documents what follows it, one after a member what it follows.
# Separator and licence-like rulers ("// ----") stay plain.
/^[[:space:]]*\/\/[[:space:]]*-\{3,\}/b
s|^\([[:space:]]*\)//\([^/!]\)|\1///\2|
s|^\([[:space:]]*\)//$|\1///|
s|\([;,{]\)\([[:space:]]*\)//\([^/!<]\)|\1\2///<\3|
# Placeholders such as <name> in a comment are text, not HTML.
/^[[:space:]]*\/\/\//s/<\([a-z][a-z_]*\)>/\\<\1\\>/g
