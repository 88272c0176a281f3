// The sales desk's clients as the calls desk meets them: the snapshot read (companies and people
// with their event references and record hashes) and the replacement of one client's references
// against its record hash. Kept small: the sales desk's own stand-in takes these routes over.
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

void add_sales_client_routes(Routes& routes);

// Adds or replaces a client ("account" or "contact") with these references; answers its record
// hash: SHA-256 of "<name>/<kind>/<id>/<refs as compact JSON>", and after each change SHA-256 of
// "<hash before>/<kind>/<id>/<refs>".
std::string put_sales_client(Store& store, const std::string& kind, const std::string& id, const std::string& name,
                             const Json& refs);
// An inactive pack answers 403 "pack_not_active"; an outdated contract answers 426.
void set_sales_pack_active(Store& store, bool active);
void set_sales_contract_current(Store& store, bool current);

// Control routes: POST "sales/client" {"kind": "account"|"contact", "id", "name", "refs"?} adds or
// replaces a client (put_sales_client); POST "sales/pack" {"active": bool}; POST
// "sales/contract" {"current": bool} makes the snapshot answer 426 until set back.
bool handle_sales_clients_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                                  httplib::Response& res);

}  // namespace velmoria::standin
