#pragma once
// Connects the foundation's server error texts (ShowServerErrorMessage,
// GetLastServerErrorText) to the data service's last error. The program
// installs it once at start; the error read is the calling thread's.
void InstallDataServerErrorSource();
