# The driver files of the program folder: driver/<width>/<Windows name>.sys for every name the
# driver file placement can pick. The stand-in needs only the installed file to exist (the
# service manager then starts kestrixd), so each is a short text that says what it stands for.
set(PARVO_DRIVER_FILE_NAMES
  "Win-7" "Win-8" "Win-10"
  "Microsoft Windows NT 4.0" "Microsoft Windows 95" "Microsoft Windows 98" "Microsoft Windows Me"
  "Microsoft Windows 2000" "Microsoft Windows XP" "Microsoft Windows XP Professional x64 Edition"
  "Microsoft Windows Server 2003 R2" "Microsoft Windows Server 2003"
  "Microsoft Windows Vista" "Microsoft Windows Server 2008" "Microsoft Windows Server 2008 R2"
  "Microsoft Windows 8" "Microsoft Windows Server 2012")
foreach(width x64 x32)
  foreach(name IN LISTS PARVO_DRIVER_FILE_NAMES)
    file(CONFIGURE OUTPUT "${PARVO_DIST_DIR}/driver/${width}/${name}.sys"
      CONTENT "kestrix filter driver stand-in (${width}, ${name}): kestrixd plays the driver.\n")
  endforeach()
endforeach()
