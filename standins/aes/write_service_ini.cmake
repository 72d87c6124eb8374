# cmake -DOUTPUT=path -P write_service_ini.cmake: writes the default service settings with a
# fresh random key pair, unless the file is already there.
if(EXISTS "${OUTPUT}")
  return()
endif()
file(READ /dev/urandom key LIMIT 16 HEX)
file(READ /dev/urandom iv LIMIT 16 HEX)
string(LENGTH "${key}${iv}" digits)
if(NOT digits EQUAL 64)
  message(FATAL_ERROR "could not read 32 random bytes from /dev/urandom")
endif()
get_filename_component(folder "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
# Written beside and renamed, so an interrupted build never leaves half a key behind.
file(WRITE "${OUTPUT}.part" "[service]
ApiBaseUrl=http://127.0.0.1:18380/
AccSocketUrl=ws://127.0.0.1:18380/acc
CaFile=
ConnectTimeoutSeconds=15
LowSpeedLimitBytesPerSecond=1
LowSpeedTimeSeconds=60
AesKey=${key}
AesIv=${iv}
")
file(CHMOD "${OUTPUT}.part" PERMISSIONS OWNER_READ OWNER_WRITE)
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
