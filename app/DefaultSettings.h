#pragma once

class CINIConfig;

// The first-run settings: when no file exists at the settings path, the default keys are added
// and saved; in every case the file is then loaded.
void WriteDefaultSettings(CINIConfig& config);
