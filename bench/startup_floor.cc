// What any program takes to start and print its help on this machine: a
// process that prints one line with the C++ runtime alone, or, built with
// STARTUP_FLOOR_LIBRARIES, linked with the libraries dorv links (libcurl and
// its dependencies, OpenSSL); with --init it also initialises libcurl (and so
// OpenSSL) as the first request does. dorv's start-up is judged against these.
#include <iostream>
#include <string_view>

#ifdef STARTUP_FLOOR_LIBRARIES
#include <curl/curl.h>
#endif

int main(int argc, char** argv) {
#ifdef STARTUP_FLOOR_LIBRARIES
  if (argc > 1 && std::string_view(argv[1]) == "--init") {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
    curl_global_cleanup();
  }
#else
  (void)argc;
  (void)argv;
#endif
  std::cout << "Usage: startup_floor [--init]" << std::endl;
  return 0;
}
