// The service clients as start-up sets them up, for the targets that feed their readers: the
// kit's application with its image decoder, CApp, CINIConfig over sys.ini in the scratch
// folder, Curl and CDownload, and a cipher key of this run's own. No notify centre: the result
// events are made and released, as before the main window exists. aes.dll uses kCipherKey.
#pragma once

class Curl;

namespace fuzzsupport {

// Made on the first call, kept for the process's life.
Curl& ServiceClients();

}  // namespace fuzzsupport
