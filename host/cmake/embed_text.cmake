# Writes a text file as a C++ character array, for builds that cannot run the host's embed tool
# (the cross build). Run with: cmake -DIN=<file> -DOUT=<file.cpp> -DNAME=<symbol> -P embed_text.cmake
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT} "// Generated from ${IN}.\nextern const char ${NAME}[];\nconst char ${NAME}[] = {\n${bytes}0};\n")
