#pragma once

#include <cstdint>
#include <string>

// The ca_file setting's certificates, read the same way at start-up and by
// the fetch, without ever blocking: a FIFO or a device put in the file's
// place is refused, not waited on.
namespace vendrix::search {

// Larger files are refused: a bundle of every public authority is about 200 kB.
constexpr std::int64_t kMaxCaFileBytes = 4 << 20;

struct TCaFile {
    std::string Pem;     // the file's text, only PEM certificates
    std::string Refusal; // why it is not used, in English ("cannot be read"); "" when it is
};

// The file at `path`: a regular file of at most kMaxCaFileBytes holding one
// or more PEM certificates and nothing else (a private key is refused).
TCaFile ReadCaFile(const std::string& path);

} // namespace vendrix::search
