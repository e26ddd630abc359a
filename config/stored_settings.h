// The program's own settings in the settings store: the served folder, with
// the update client's backup folder as the start-up value until a folder of
// our own has been saved, and the HTTP port.
#pragma once

#include <string>

namespace brimfell {

constexpr int kDefaultPort = 80;  // The port when the store names none (or a wrong one).
constexpr int kMaxPort = 65535;

// Reads the store and sets rootFolder from it.
void LoadSettings();
// The "port" value of the store: kDefaultPort when it is absent, and also,
// with a line on standard error, when it is not a dword from 1 to kMaxPort.
int StoredPort();
// Serving threads at most: far more cores than a desktop has, and each
// worker costs its scratch and ring (about 1 MB) however idle.
constexpr int kMaxWorkers = 64;
// The "workers" value of the store: the number of serving threads, 0 when
// it is absent (the cores the process may use), and also, with a line on
// standard error, when it is not a dword from 1 to kMaxWorkers.
int StoredWorkers();
// The "bind" value of the store: the addresses to listen on, separated by
// blanks or commas, as written; empty when it is absent.
std::string StoredBindAddresses();
// The "access log" value of the store: the file that gets a line per
// answered request ("-": standard output); empty when it is absent.
std::string StoredAccessLogPath();
// Stores folder as the served folder, keeping every other key and value; a
// store file that cannot be read is set aside rather than written over.
void SaveFolderSetting(const char* folder);

}  // namespace brimfell
