# cmake -DOUTPUT=path -P write_service_ini.cmake: writes the default service settings with a
# fresh random key pair, unless the file is already there. A file of an earlier build keeps its
# values, except the low-speed floor it was given by default then (1 byte a second over 60
# seconds), which gave up on no reply that moved at all: that becomes today's default. A file
# kept as it is gets a fresh time stamp, so that it counts as up to date.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" kept)
  string(REGEX REPLACE "(^|\n)LowSpeedLimitBytesPerSecond=1\n" "\\1LowSpeedLimitBytesPerSecond=1024\n" upgraded "${kept}")
  string(REGEX REPLACE "(^|\n)LowSpeedTimeSeconds=60\n" "\\1LowSpeedTimeSeconds=20\n" upgraded "${upgraded}")
  if(NOT upgraded STREQUAL kept)
    file(WRITE "${OUTPUT}.part" "${upgraded}")
    file(CHMOD "${OUTPUT}.part" PERMISSIONS OWNER_READ OWNER_WRITE)
    file(RENAME "${OUTPUT}.part" "${OUTPUT}")
  else()
    # Newer than the script now, so that the build does not come back to it.
    file(TOUCH_NOCREATE "${OUTPUT}")
  endif()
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
ApiTimeoutSeconds=60
DownloadTimeoutSeconds=30
LowSpeedLimitBytesPerSecond=1024
LowSpeedTimeSeconds=20
AesKey=${key}
AesIv=${iv}
")
file(CHMOD "${OUTPUT}.part" PERMISSIONS OWNER_READ OWNER_WRITE)
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
