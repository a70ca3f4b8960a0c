/*
 * Builds a JSON object from four fields of an IndexStatus, each under its own name.
 */
#include "index/index_status.hpp"

namespace kelbo {

Json write_index_status(const IndexStatus& status) {
  Json out = Json::object();
  out["scanning"] = status.scanning;
  out["scanned"] = status.scanned;
  out["total"] = status.total;
  out["files"] = status.files;
  return out;
}

}  // namespace kelbo
