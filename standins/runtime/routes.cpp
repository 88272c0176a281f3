// The runtime routes of every desk. A desk adds its routes in routes_<desk>.cpp, declares its
// add_..._routes here and calls it from add_all_routes.
#include "standin.h"

namespace velmoria::standin {

// These declarations stand in for a header: each must match its definition in name, parameter and
// namespace, as add_agent_routes does in routes_agents.cpp. A difference, or a definition inside
// an unnamed namespace, compiles here and shows up only when linking, as an undefined symbol.
void add_stream_routes(Routes& routes);
void add_telemetry_routes(Routes& routes);
void add_audit_routes(Routes& routes);
void add_tenant_routes(Routes& routes);
void add_personal_routes(Routes& routes);
void add_personal_brain_routes(Routes& routes);
void add_router_routes(Routes& routes);
void add_ai_key_routes(Routes& routes);
void add_retrieval_routes(Routes& routes);
void add_agent_routes(Routes& routes);
void add_connector_routes(Routes& routes);
void add_linear_source_routes(Routes& routes);
void add_own_calls_ui_routes(Routes& routes);
void add_connected_documents_routes(Routes& routes);
void add_document_sync_routes(Routes& routes);
void add_home_routes(Routes& routes);
void add_call_routes(Routes& routes);
void add_wish_routes(Routes& routes);
void add_room_routes(Routes& routes);
void add_marketing_routes(Routes& routes);
void add_publish_routes(Routes& routes);
void add_finance_routes(Routes& routes);
void add_brief_routes(Routes& routes);
void add_engineering_routes(Routes& routes);
void add_catalog_routes(Routes& routes);
void add_builder_session_routes(Routes& routes);
void add_chief_of_staff_routes(Routes& routes);
void add_operations_routes(Routes& routes);
void add_team_routes(Routes& routes);
void add_health_routes(Routes& routes);
void add_personal_sync_routes(Routes& routes);

// Passes one shared table through the adders in turn, and each puts its own methods, path patterns
// and handlers into it with Routes::add. An adder that is declared above but not called here still
// compiles and links, yet its paths are missing from the table. When a desk is added or removed,
// the declaration and the call therefore have to change together.
void add_all_routes(Routes& routes) {
  add_stream_routes(routes);
  add_telemetry_routes(routes);
  add_audit_routes(routes);
  add_tenant_routes(routes);
  add_personal_routes(routes);
  add_personal_brain_routes(routes);
  add_router_routes(routes);
  add_ai_key_routes(routes);
  add_retrieval_routes(routes);
  add_agent_routes(routes);
  add_connector_routes(routes);
  add_linear_source_routes(routes);
  add_own_calls_ui_routes(routes);
  add_connected_documents_routes(routes);
  add_document_sync_routes(routes);
  add_home_routes(routes);
  add_call_routes(routes);
  add_wish_routes(routes);
  add_room_routes(routes);
  add_marketing_routes(routes);
  add_publish_routes(routes);
  add_finance_routes(routes);
  add_brief_routes(routes);
  add_engineering_routes(routes);
  add_catalog_routes(routes);
  add_builder_session_routes(routes);
  add_chief_of_staff_routes(routes);
  add_operations_routes(routes);
  add_team_routes(routes);
  add_health_routes(routes);
  add_personal_sync_routes(routes);
}

}  // namespace velmoria::standin
