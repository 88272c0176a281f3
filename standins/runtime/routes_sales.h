// The runtime's sales pack as the stand-in plays it, over SQLite: the pack flag and the sales
// contract, the snapshot of a workspace's companies, people and deals, creates by exact path under
// an idempotency key, changes against each record's hash, touches with receipts, activity pages
// under a generation each write changes, saved panels and the pipeline setup. A record's hash is
// SHA-256 of the record as stored (compact JSON), so case files can name it.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"
#include "store.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace velmoria::standin {

class Routes;

void add_sales_routes(Routes& routes);

// Adds or replaces a client ("account" or "contact") of the seed's workspace with these
// references; answers its record hash.
std::string put_sales_client(Store& store, const std::string& kind, const std::string& id, const std::string& name,
                             const Json& refs);
// Until an admin activates it, an inactive pack answers 403 "pack_not_active".
void set_sales_pack_active(Store& store, bool active);
// An outdated contract answers 426 to the sales reads.
void set_sales_contract_current(Store& store, bool current);

// Control routes (docs/standins.md): POST "sales/seed", "sales/change", "sales/client",
// "sales/pack", "sales/contract".
bool handle_sales_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                          httplib::Response& res);

}  // namespace velmoria::standin
