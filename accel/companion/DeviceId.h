// The device id that the session reports send, kept in fuuid.json in the user's temporary
// folder (DeviceIdRecord): {"ud": "<GUID>"}, the GUID as 36 upper-case hex characters and
// dashes, without braces.
#pragma once

#include <string>

// A new GUID's text. When none can be made, the text of the last one made (empty at first).
std::string FormatGuid();
// The id in fuuid.json; a new one, written there, when the file is missing or holds no JSON
// object with a text "ud". The first id read from the file stays the process's answer for as
// long as the file is there, even when the file changes. A file that cannot be written gives
// a new id on every call.
std::string GetDeviceId();
