// The road benchmark's reference: the smallest stdio MCP server the SDK makes, with one tool that
// answers a short text at once. Its calls cost what the SDK and the pipes cost, nothing more.
//
// Usage: node road_reference_server.mjs PEERS_DIR
import { createRequire } from "node:module";
import path from "node:path";

const modules = path.join(path.resolve(process.argv[2]), "node_modules");
const require = createRequire(path.join(modules, "peers.js"));
const { McpServer } = require("@modelcontextprotocol/sdk/server/mcp.js");
const { StdioServerTransport } = require("@modelcontextprotocol/sdk/server/stdio.js");

const server = new McpServer({ name: "reference", version: "1.0.0" });
server.registerTool("ping", { description: "Answers at once." }, async () => ({
  content: [{ type: "text", text: '{"protocol":5,"code":"OK"}' }],
}));
await server.connect(new StdioServerTransport());
