import { beforeEach, describe, expect, it } from "vitest";
import { installBridge, said } from "../test/fake-bridge";
import { describeFailure, isRawFailure, withoutKindPrefixes } from "./failure";

beforeEach(() => {
  installBridge();
});

// Raw texts the back end answers, and what the member reads in each language.
// The texts the back end marks as sentences written for a person, as its replies carry the mark.
const SAID = new Set([
  "io error: Velmoria could not save to this computer because the disk is full. Free some space and try again.",
  "mcp error: mcp registry filesystem error: Velmoria could not save to this computer because the folder is read-only. Make the folder writable and try again.",
  "runtime error: The trip cannot end before it starts.",
  "runtime error: choose a specific folder instead of your whole home folder",
  "mcp error: Superhuman Docs did not advertise any compatible tools",
]);

const cases: [raw: string, en: RegExp, es: RegExp][] = [
  ["personal_access:v1:unlock", /^Your private workspace is locked\. Unlock it/, /^Tu espacio privado está bloqueado/],
  ["personal_access:v1:sign_in", /signed out of your private workspace/, /Cerraste sesión/],
  ["personal_access:v1:recover_key", /recovery key/, /clave de recuperación/],
  ["personal_access:v1:access_ended", /access to this workspace has ended/, /acceso a este espacio de trabajo terminó/],
  ["personal_access:v1:unknown", /could not be checked/, /No se pudo comprobar/],
  ["scope_access:v1:reconnect", /connected again\. Reconnect it/, /volver a conectar/],
  ["runtime error: scope_access:v1:reconnect", /connected again/, /volver a conectar/],
  ["scope_bearer_reconnect_required: runtime rejected this scope's stored bearer (status 401)", /connected again/, /volver a conectar/],
  [
    "mcp error: mcp transport: failed to spawn `no-such-program-xyz`: No such file or directory",
    /^The program no-such-program-xyz was not found on this computer\. Install it, or check the server's command in Connect/,
    /^El programa no-such-program-xyz no está en este equipo\. Instálalo/,
  ],
  [
    "mcp error: mcp transport: failed to spawn `/opt/tools/server` in `/srv/work`: Permission denied",
    /^The program \/opt\/tools\/server is on this computer but may not be run\./,
    /^El programa \/opt\/tools\/server está en este equipo, pero no se puede ejecutar\./,
  ],
  [
    "mcp error: mcp transport: failed to spawn `srv`: Too many open files",
    /program could not be started\. Check its command in Connect/,
    /No se pudo iniciar el programa/,
  ],
  [
    "mcp error: mcp transport: MCP server closed its output stream",
    /program stopped before it answered\. Check its command and its arguments/,
    /se detuvo antes de responder\. Revisa su comando y sus argumentos/,
  ],
  ["mcp error: mcp timed out waiting for a response", /did not answer in time/, /no respondió a tiempo/],
  ["mcp error: mcp protocol error: bad frame", /tool server could not do this/, /servidor de herramientas no pudo/],
  ["required API key missing: OPENAI_API_KEY", /^This needs your OpenAI key\. Add it in Settings/, /^Esto necesita tu clave de OpenAI/],
  ["tenant error: runtime returned 403: forbidden", /refused this request/, /rechazó esta petición/],
  ["runtime error: runtime returned 503: upstream", /having trouble right now/, /tiene problemas/],
  ["runtime error: runtime unreachable: connection refused", /could not reach your workspace's service/, /no pudo contactar con el servicio de tu espacio/],
  [
    "tenant error: runtime HTTP error: The call was not sent: too many other calls were already waiting for a free connection. Try again in a moment.",
    /so this one was not sent\. Nothing is lost/,
    /así que esta no se envió\. No se ha perdido nada/,
  ],
  // A transfer failure is known by its prefix, whatever the library's words after it.
  ["runtime error: runtime call failed: Failed to connect to 127.0.0.1 port 4000 after 0 ms: Couldn't connect to server", /could not reach your workspace's service/, /no pudo contactar con el servicio de tu espacio/],
  ["runtime HTTP error: The server could not be reached. Check your network connection and try again.", /could not reach your workspace's service/, /no pudo contactar con el servicio de tu espacio/],
  ["runtime error: active tenant ws1 has no token in keychain (was it deleted?)", /sign-in is missing on this computer/, /Falta el inicio de sesión/],
  [
    "runtime error: Writing drafts on Claude Max are for your personal scope only. Client (company) writing uses the hosted API-key path.",
    /^Drafts on your Claude subscription are written only in your private workspace/,
    /^Los borradores con tu suscripción de Claude/,
  ],
  ["io error: No space left on device (os error 28)", /file on this computer could not be read/, /No se pudo leer ni escribir/],
  // A full disk or a read-only folder is the back end's own sentence, with what to do.
  [
    "io error: Velmoria could not save to this computer because the disk is full. Free some space and try again.",
    /^Velmoria could not save to this computer because the disk is full\. Free some space and try again\.$/,
    /^Velmoria no pudo guardar en este equipo porque el disco está lleno\. Libera espacio/,
  ],
  [
    "mcp error: mcp registry filesystem error: Velmoria could not save to this computer because the folder is read-only. Make the folder writable and try again.",
    /^Velmoria could not save to this computer because the folder is read-only\. Make the folder writable/,
    /^Velmoria no pudo guardar en este equipo porque la carpeta es de solo lectura\./,
  ],
  ["delivery_unknown: the relay did not answer", /not known whether this was delivered/, /No se sabe si esto se entregó/],
  ["not implemented: exports", /not ready in this version/, /aún no está lista/],
  ["Command brain_export not found", /not ready in this version/, /aún no está lista/],
  // A refusal the back end words for a person is that sentence, without its prefix, and its Spanish on a
  // Spanish page; one the Spanish table lacks reads as the general sentence there, never in English.
  ["runtime error: The trip cannot end before it starts.", /^The trip cannot end before it starts\.$/, /^El viaje no puede terminar antes de empezar\.$/],
  ["runtime error: choose a specific folder instead of your whole home folder", /^Choose a specific folder instead of your whole home folder\.$/, /^Elige una carpeta concreta en lugar de toda tu carpeta personal\.$/],
  ["mcp error: Superhuman Docs did not advertise any compatible tools", /^Superhuman Docs did not advertise any compatible tools\.$/, /^Algo salió mal\. Vuelve a intentarlo/],
  ["runtime error: whatever_went_sideways", /^Something went wrong\. Try again/, /^Algo salió mal\. Vuelve a intentarlo/],
  ["finance_store_corrupt", /^Something went wrong/, /^Algo salió mal/],
  ["runtime error: runtime returned 409: conflict on row", /^Something went wrong/, /^Algo salió mal/],
  ["runtime error: invalid value at line 3 column 7", /^Something went wrong/, /^Algo salió mal/],
  ['{"code":"boom"}', /^Something went wrong/, /^Algo salió mal/],
];

describe("a back-end failure as the member reads it", () => {
  it.each(cases)("%s", (raw, en, es) => {
    if (SAID.has(raw)) said(raw);
    for (const [language, expected] of [["en", en], ["es", es]] as const) {
      const { sentence, details } = describeFailure(raw, language);
      expect(sentence).toMatch(expected);
      // No prefix, code or key survives into the sentence; the raw text is kept for support.
      expect(sentence).not.toMatch(/error: |:v1:|_[a-z]+_|`|\bruntime\b|not found$/);
      expect(details).toBe(raw.startsWith("Command ") ? null : raw);
    }
  });

  // Whether a text is a sentence for a person is the back end's mark, never its look: a path with
  // "_", a year, "${HOME}" or a time are a person's words; unmarked words are never shown as a sentence.
  it.each([
    "mcp error: Velmoria does not expand $HOME or ~ in a tool server's command, so ~/bin/w11_server names no program. Write the full path (/home/ana/bin/w11_server) instead.",
    "mcp error: Velmoria does not expand $HOME or ~ in a tool server's command, so ~/bin/srv2027 names no program. Write the full path (/home/ana/bin/srv2027) instead.",
    "mcp error: Velmoria does not expand $HOME or ~ in a tool server's command, so ${HOME}/tools/srv names no program. Write the full path (/home/ana/tools/srv) instead.",
    "runtime error: The report for 2027-01-15 at 10:30 was already sent to {the team}, so it was not sent again.",
    "shell error: The folder /srv/data_2027/x=1 cannot be used. Choose another folder, then try again.",
  ])("shows a marked sentence as it is, whatever its characters: %s", (raw) => {
    const unmarked = describeFailure(raw, "en");
    expect(unmarked.sentence).toMatch(/^The tool server could not do this|^Something went wrong/);
    expect(unmarked.details).toBe(raw);
    said(raw);
    const shown = describeFailure(raw, "en");
    expect(shown.sentence).toBe(withoutKindPrefixes(raw));
    expect(shown.details).toBe(raw);
  });

  // A text without the mark (a record's, a service's own words) is shown only where it reads plainly
  // as words; a code, a status or a position in it gets the general sentence.
  it.each([
    ["runtime error: HubSpot refused the token. Connect HubSpot again.", "HubSpot refused the token. Connect HubSpot again."],
    ["runtime error: admin access required for team members", "Admin access required for team members."],
  ])("shows an unmarked text that reads as plain words: %s", (raw, shown) => {
    expect(describeFailure(raw, "en").sentence).toBe(shown);
    expect(describeFailure(raw, "en").details).toBe(raw);
  });
  it.each([
    "runtime error: whatever_went_sideways",
    "mcp error: spawn failed: os error 2",
    "tenant error: {\"code\":\"not_found\"}",
  ])("gives an unmarked text with a code or status in it the general sentence: %s", (raw) => {
    expect(describeFailure(raw, "en").sentence).toMatch(/^The tool server could not do this|^Something went wrong/);
    expect(describeFailure(raw, "en").details).toBe(raw);
  });

  it("keeps a page's own lead in front of the sentence for the raw part", () => {
    const shown = describeFailure(
      "No draft was written: runtime error: Writing drafts on Claude Max are for your personal scope only. Client (company) writing uses the hosted API-key path.",
      "en",
    );
    expect(shown.sentence).toMatch(/^No draft was written\. Drafts on your Claude subscription/);
    expect(shown.details).toMatch(/^runtime error: Writing drafts/);
  });

  it.each([
    ["A page's sentence", "The calendar could not be read. Try again."],
    ["a Spanish one", "No se pudo leer el calendario."],
    ["a sentence with a colon", "Could not save: the name is taken."],
  ])("leaves %s as it is, with no details", (_what, text) => {
    expect(isRawFailure(text)).toBe(false);
    expect(describeFailure(text, "en")).toEqual({ sentence: text, details: null });
  });

  it("takes off every stacked kind prefix", () => {
    expect(withoutKindPrefixes("mcp error: mcp transport: broken pipe")).toBe("broken pipe");
    expect(withoutKindPrefixes("runtime error: runtime error: x")).toBe("x");
    expect(withoutKindPrefixes("plain words")).toBe("plain words");
  });
});
