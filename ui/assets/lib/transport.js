// The page's only way to the native side: named commands with one argument object, and
// named events that the host dispatches into the page.
//
// Command: window.webkit.messageHandlers.tamberlyn.postMessage(JSON text of {cmd, args}).
// The promise resolves with the reply's JSON text and rejects with an Error whose message is
// the command's error string. Events: the host evaluates
//   window.dispatchEvent(new CustomEvent("tamberlyn-native-event",
//     {detail: {event: "tamberlyn://vault-locked", payload: null}}))

export const NATIVE_EVENT = "tamberlyn-native-event";
export const CHANNEL_MISSING = "앱 창 밖에서는 명령을 보낼 수 없습니다.";

function channel(scope) {
  return scope?.webkit?.messageHandlers?.tamberlyn ?? null;
}

function decodeReply(reply) {
  if (typeof reply !== "string") return reply ?? null;
  return reply === "" ? null : JSON.parse(reply);
}

// Rejects with the raw error string (or whatever the host gave that is not text).
export function makeInvoke(scope = globalThis) {
  return async function invokeRaw(cmd, args = {}) {
    const handler = channel(scope);
    if (!handler) throw CHANNEL_MISSING;
    let reply;
    try {
      reply = await handler.postMessage(JSON.stringify({ cmd, args }));
    } catch (error) {
      throw error instanceof Error ? error.message : error;
    }
    return decodeReply(reply);
  };
}

export function makeEvents(scope = globalThis) {
  const handlers = new Map();
  scope.addEventListener?.(NATIVE_EVENT, (e) => {
    const name = e?.detail?.event;
    if (typeof name !== "string") return;
    for (const handler of [...(handlers.get(name) ?? [])]) {
      try {
        handler(e.detail.payload ?? null);
      } catch (error) {
        console.error(error);
      }
    }
  });
  return {
    listen(name, handler) {
      if (!handlers.has(name)) handlers.set(name, new Set());
      handlers.get(name).add(handler);
      return () => handlers.get(name)?.delete(handler);
    },
  };
}
