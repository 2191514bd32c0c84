// The compiled parts of Boost.Asio (with its TLS layer) and Boost.Beast, built
// once here instead of inline in every file that includes them. Everything
// that includes Asio or Beast links vendrix_asio, which gives it the matching
// *_SEPARATE_COMPILATION definitions.

#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
