// One accepted line of the combined listing.
#pragma once

#include <string>

namespace tw {

struct ListingEntry {
  std::string shortName;  // the 8.3 name from columns 1-12; the probe opens this
  std::string longName;   // the line's last field; report and rename use this
  std::string extension;  // after longName's last '.', A-Z lower-cased: gif, jpg or jpeg
  std::string baseName;   // before longName's last '.'
};

}  // namespace tw
