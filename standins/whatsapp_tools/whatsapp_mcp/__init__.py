"""Stand-in WhatsApp tools package: an MCP stdio server over the bridge's loopback API."""

__version__ = "0.6.0"
