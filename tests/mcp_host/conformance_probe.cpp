// A test-only client the conformance suite starts for each of its client scenarios: it is given
// the scenario's server URL and does what the host does with a remote server (handshake, catalog,
// and for the tool scenario one call), through the streamable HTTP transport. Exit 0 when every
// exchange succeeded; the suite judges the rest from what its server saw.
#include <cstdlib>
#include <iostream>
#include <string>

#include "mcp_host/http_transport.h"
#include "mcp_host/session.h"

int main(int argc, char** argv) {
  using namespace velmoria::mcp_host;
  if (argc != 2) {
    std::cerr << "usage: velmoria-mcp-conformance-probe <server url>\n";
    return 2;
  }
  const char* scenario = std::getenv("MCP_CONFORMANCE_SCENARIO");
  McpSession session(StreamableHttpTransport::assemble(McpHttpClient::builtin(), RemoteService::GitHub, argv[1],
                                                       Bearer::fixed("conformance")));
  auto fail = [](const McpError& error) {
    std::cerr << error.display() << "\n";
    return 1;
  };
  auto info = session.initialize();
  if (!info) return fail(info.error());
  auto tools = session.list_tools();
  if (!tools) return fail(tools.error());
  if (scenario && std::string(scenario) == "tools_call") {
    for (const auto& tool : *tools) {
      if (tool.name != "add_numbers") continue;
      auto result = session.call_tool(tool.name, velmoria::Json{{"a", 2}, {"b", 3}});
      if (!result) return fail(result.error());
      std::cout << result->text << "\n";
    }
  }
  return 0;
}
