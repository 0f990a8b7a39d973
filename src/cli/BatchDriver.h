#pragma once
// The walk over archive patterns, archive files and entries, and the listing.
#include <boost/regex.hpp>
#include <string>

namespace arkvane {

// Each returns true when it listed or extracted something; the Alls only when
// every pattern did.
bool ListAll(bool withCrc);
bool ExtractAll();
bool ListPattern(const std::string& pattern, const boost::regex& filter, bool withCrc);
bool ExtractPattern(const std::string& pattern, const boost::regex& filter);
bool ListArchive(const std::string& archivePath, const boost::regex& filter, bool withCrc);

}  // namespace arkvane
