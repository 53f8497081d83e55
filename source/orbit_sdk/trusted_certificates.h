#pragma once
// TLS for the SDK's transfers: the peer and its host name are always verified, against the
// system's trust store plus any CA files the user of the SDK added.
#include <curl/curl.h>

namespace tocata::orbit_sdk {

// Reads the certificates of a PEM file into the extra trust list; false when it holds none.
bool addTrustedCaFile(const char* pemPath);
void applyTrustedCertificates(CURL* easy);

}  // namespace tocata::orbit_sdk
