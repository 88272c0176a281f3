"""An MCP server on standard input and output, one JSON-RPC message a line.

It reaches the bridge through the variables the host sets: WHATSAPP_BRIDGE_HOST, the port read
from WHATSAPP_BRIDGE_PORT_FILE at each call (the bridge may restart on another port) and
WHATSAPP_API_TOKEN as bearer. Standard library only.
"""

import json
import os
import sys
import urllib.error
import urllib.request

SERVER_INFO = {"name": "whatsapp-mcp", "version": "0.6.0"}

TOOLS = [
    {
        "name": "get_status",
        "description": "Whether WhatsApp is linked and connected, and how many messages were sent today.",
        "inputSchema": {"type": "object", "properties": {}, "additionalProperties": False},
    },
    {
        "name": "list_chats",
        "description": "How many chats the linked phone has (at most `limit`).",
        "inputSchema": {
            "type": "object",
            "properties": {"limit": {"type": "integer", "minimum": 1, "maximum": 200}},
            "additionalProperties": False,
        },
    },
    {
        "name": "send_message",
        "description": "Send a text message to a recipient, within the daily send limit.",
        "inputSchema": {
            "type": "object",
            "properties": {"recipient": {"type": "string"}, "message": {"type": "string"}},
            "required": ["recipient", "message"],
            "additionalProperties": False,
        },
    },
]


class BridgeUnavailable(Exception):
    pass


def bridge_port():
    path = os.environ.get("WHATSAPP_BRIDGE_PORT_FILE", "")
    try:
        with open(path, "r", encoding="utf-8") as f:
            text = f.read().strip()
    except OSError:
        raise BridgeUnavailable("the bridge is not running")
    if text.startswith("+"):
        text = text[1:]
    if not text.isdigit() or not 1 <= int(text) <= 65535:
        raise BridgeUnavailable("the bridge is still starting")
    return int(text)


def bridge_call(method, path, body=None):
    host = os.environ.get("WHATSAPP_BRIDGE_HOST", "127.0.0.1")
    if host not in ("127.0.0.1", "::1", "localhost"):
        raise BridgeUnavailable("the bridge host is not on this machine")
    url = "http://%s:%d%s" % (host, bridge_port(), path)
    data = None if body is None else json.dumps(body).encode("utf-8")
    request = urllib.request.Request(url, data=data, method=method)
    request.add_header("Authorization", "Bearer " + os.environ.get("WHATSAPP_API_TOKEN", ""))
    if data is not None:
        request.add_header("Content-Type", "application/json")
    try:
        with urllib.request.urlopen(request, timeout=10) as reply:
            return json.loads(reply.read().decode("utf-8"))
    except urllib.error.HTTPError as refused:
        try:
            detail = json.loads(refused.read().decode("utf-8")).get("error", "refused")
        except (ValueError, AttributeError):
            detail = "refused"
        raise BridgeUnavailable("the bridge refused: %s" % detail)
    except (urllib.error.URLError, OSError, ValueError):
        raise BridgeUnavailable("the bridge did not answer")


def call_tool(name, arguments):
    if name == "get_status":
        return bridge_call("GET", "/api/status")
    if name == "list_chats":
        limit = arguments.get("limit", 200)
        if not isinstance(limit, int) or isinstance(limit, bool) or not 1 <= limit <= 200:
            raise ValueError("limit must be an integer from 1 to 200")
        return bridge_call("GET", "/api/chats?limit=%d" % limit)
    if name == "send_message":
        recipient, message = arguments.get("recipient"), arguments.get("message")
        if not isinstance(recipient, str) or not isinstance(message, str):
            raise ValueError("recipient and message are required texts")
        return bridge_call("POST", "/api/send", {"recipient": recipient, "message": message})
    raise KeyError(name)


def answer(message):
    method = message.get("method")
    params = message.get("params") or {}
    if method == "initialize":
        return {
            "protocolVersion": params.get("protocolVersion", "2025-06-18"),
            "capabilities": {"tools": {"listChanged": False}},
            "serverInfo": SERVER_INFO,
        }
    if method == "ping":
        return {}
    if method == "tools/list":
        return {"tools": TOOLS}
    if method == "tools/call":
        name = params.get("name")
        arguments = params.get("arguments") or {}
        try:
            result = call_tool(name, arguments)
        except KeyError:
            raise LookupError("unknown tool: %s" % name)
        except (BridgeUnavailable, ValueError) as failure:
            return {"content": [{"type": "text", "text": str(failure)}], "isError": True}
        return {"content": [{"type": "text", "text": json.dumps(result)}], "structuredContent": result, "isError": False}
    raise NotImplementedError(method)


def send(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def main():
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            message = json.loads(line)
        except ValueError:
            send({"jsonrpc": "2.0", "id": None, "error": {"code": -32700, "message": "parse error"}})
            continue
        if not isinstance(message, dict) or "method" not in message:
            continue
        if "id" not in message:
            continue  # a notification
        try:
            send({"jsonrpc": "2.0", "id": message["id"], "result": answer(message)})
        except LookupError as unknown:
            send({"jsonrpc": "2.0", "id": message["id"], "error": {"code": -32602, "message": str(unknown)}})
        except NotImplementedError:
            send({"jsonrpc": "2.0", "id": message["id"], "error": {"code": -32601, "message": "method not found"}})
    return 0


if __name__ == "__main__":
    sys.exit(main())
