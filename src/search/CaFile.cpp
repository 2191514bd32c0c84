/*
 * Reads the ca_file setting's file without blocking and accepts it only when it is a regular file
 * of at most kMaxCaFileBytes whose PEM blocks are all whole certificates. ReadCaFile opens, checks
 * and reads the file, then hands the text to PemRefusal, which walks the blocks with OpenSSL. The
 * result carries either the text in Pem or a reason in Refusal, never both.
 */
#include "search/CaFile.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vendrix::search {

namespace {

constexpr const char* kNotCertificates = "is not a PEM file of certificates";

// Why the blocks of `pem` are not all certificates, or "".
std::string PemRefusal(const std::string& pem) {
    // The memory BIO reads `pem` in place, so the string must outlive it; the int cast relies on
    // the text being small, which the size limit in ReadCaFile keeps.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    int certificates = 0;
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1)
            break;
        const std::string_view kind(name);
        const unsigned char* cursor = data;
        X509* cert = nullptr;
        if (kind == "CERTIFICATE" || kind == "X509 CERTIFICATE")
            cert = d2i_X509(nullptr, &cursor, length);
        else if (kind == "TRUSTED CERTIFICATE")
            cert = d2i_X509_AUX(nullptr, &cursor, length);
        // A block counts only when it decodes to a certificate that uses every byte of it; a block
        // of any other kind leaves cert null and fails here.
        const bool whole = cert != nullptr && cursor == data + length;
        const bool key = kind.find("PRIVATE KEY") != std::string_view::npos;
        X509_free(cert);
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
        // The key check comes before the generic one, so a key block gets its own reason instead
        // of kNotCertificates.
        if (key) {
            ERR_clear_error();
            return "holds a private key: ca_file takes certificates only";
        }
        if (!whole) {
            ERR_clear_error();
            return kNotCertificates;
        }
        ++certificates;
    }
    // What stopped the reading: the end of the text, or a block that is no PEM.
    const unsigned long last = ERR_peek_last_error();
    ERR_clear_error();
    if (certificates == 0 ||
        !(ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE))
        return kNotCertificates;
    return {};
}

} // namespace

TCaFile ReadCaFile(const std::string& path) {
    TCaFile out;
    // Not blocking: opening a FIFO for reading would wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        out.Refusal = "cannot be read";
        return out;
    }
    struct stat info {};
    // A directory can be opened for reading, so it is refused here with the same reason as a path
    // that cannot be opened.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        out.Refusal = "cannot be read";
        return out;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        out.Refusal = "is not a regular file";
        return out;
    }
    // The buffer is sized from st_size: a file that shrinks while being read is cut to the bytes
    // got, and one that grows is read only up to that size.
    if (info.st_size > kMaxCaFileBytes) {
        ::close(fd);
        out.Refusal = "is larger than 4 MB";
        return out;
    }
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    // EINTR is retried; any other error or an early end of file stops the loop with what was read.
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    out.Refusal = PemRefusal(text);
    if (out.Refusal.empty())
        out.Pem = std::move(text);
    return out;
}

} // namespace vendrix::search
