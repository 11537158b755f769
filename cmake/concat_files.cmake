# Writes OUTPUT as the files of FILES ("|"-separated) one after another.
string(REPLACE "|" ";" FILES "${FILES}")
set(text "")
foreach(path ${FILES})
  file(READ ${path} part)
  string(APPEND text "${part}")
endforeach()
file(WRITE ${OUTPUT}.new "${text}")
file(RENAME ${OUTPUT}.new ${OUTPUT})
