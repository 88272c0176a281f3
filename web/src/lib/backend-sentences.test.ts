import path from "node:path";
import { beforeEach, describe, expect, it } from "vitest";
import { installBridge, said } from "../test/fake-bridge";
import { backendRefusals, withSampleValues } from "./backend-refusals";
import { spanishOfBackendSentence } from "./backend-sentence";
import { backendSentences } from "./backend-sentences";
import { describeFailure, readable } from "./failure";
import { failureTexts } from "./failure-texts";

const SOURCES = path.resolve(__dirname, "../../../src");
const holes = (text: string) => (text.match(/\{[^{}]*\}/g) ?? []).length;

// Every text here is one the back end wrote for a person, and its reply marks it so.
const describeSaid = (raw: string, language: "en" | "es") => describeFailure(said(raw), language);

beforeEach(() => {
  installBridge();
});

describe("the Spanish of the back end's own sentences", () => {
  const refusals = backendRefusals(SOURCES);
  // The refusals the back end marks as sentences for a person: each needs its Spanish.
  const worded = refusals.filter((r) => r.said && readable(withSampleValues(r.text), true) !== null);

  it("finds the refusals in the C++ sources, plain, formatted and named", () => {
    const texts = refusals.map((r) => r.text);
    expect(texts).toContain("The trip cannot end before it starts.");
    expect(texts).toContain("A trip can hold up to {} stops.");
    expect(texts).toContain("Finish the current account change before starting another.");
    expect(texts).toContain("That folder could not be found.");
    // A code is found too but is no sentence; the table is for sentences.
    expect(texts).toContain("client_invalid");
    expect(worded.map((r) => r.text)).not.toContain("client_invalid");
  });

  it("has a row for every refusal the back end words for a person", () => {
    const missing = worded.filter((r) => !Object.hasOwn(backendSentences, r.text)).map((r) => `${r.file}: ${r.text}`);
    expect(missing).toEqual([]);
  });

  it("keeps every value hole of a row in its Spanish", () => {
    const uneven = Object.entries(backendSentences).filter(([en, es]) => holes(en) !== holes(es) || es.trim() === "");
    expect(uneven).toEqual([]);
  });

  it.each([
    // A value the back end put in is carried over, in Spanish when the table knows it: a number too.
    ["runtime error: A trip can hold up to 128 stops.", "Un viaje puede tener hasta 128 paradas."],
    ["runtime error: The start date cannot be empty.", "La fecha de inicio no puede quedar en blanco."],
    ["runtime error: The trip name has to stay on one line.", "El nombre del viaje tiene que caber en una sola línea."],
    ["runtime error: Lisbon cannot be left before it is reached.", "No se puede salir de Lisbon antes de llegar."],
    [
      "mcp error: Another server named notes-helper is already registered on this computer, so nothing was changed.",
      "Ya hay otro servidor llamado notes-helper registrado en este equipo, así que no se cambió nada.",
    ],
    // The runtime's refusal inside the back end's sentence reads in Spanish too.
    ["runtime error: decision rejected: decision is required", "Decisión rechazada: hace falta una decisión."],
    ["runtime error: the idea was not saved: the idea changed since it was read", "La idea no se guardó: la idea cambió desde que se leyó."],
    // Case and a closing full stop are the back end's whim.
    ["runtime error: choose a specific folder instead of your whole home folder.", "Elige una carpeta concreta en lugar de toda tu carpeta personal."],
  ])("%s", (raw, spanish) => {
    const shown = describeSaid(raw, "es");
    expect(shown.sentence).toBe(spanish ?? failureTexts.es.generic);
    expect(shown.details).toBe(raw);
  });

  it.each([
    // A model's failure names its provider and keeps the provider's reason as the back end put it.
    [
      "Your Claude sign-in on this computer has expired. Sign in again in Connect's Claude section, then try again.",
      "Tu inicio de sesión de Claude en este equipo caducó. Vuelve a iniciar sesión en la sección Claude de Conectar y vuelve a intentarlo.",
    ],
    ["Claude is overloaded right now. Try again in a minute, or choose another model.", "Claude está saturado ahora mismo. Vuelve a intentarlo en un minuto o elige otro modelo."],
    [
      "Claude refused this request: prompt is too long. Change the request or choose another model, then try again.",
      "Claude rechazó esta petición: prompt is too long. Cambia la petición o elige otro modelo y vuelve a intentarlo.",
    ],
    ["Ollama refused this request. Change the request or choose another model, then try again.", "Ollama rechazó esta petición. Cambia la petición o elige otro modelo y vuelve a intentarlo."],
    [
      "Claude cannot answer: the account's credit balance is too low. Add credit or change the plan in the account's billing settings, or choose another model.",
      "Claude no puede responder: el saldo de crédito de la cuenta es demasiado bajo. Añade crédito o cambia el plan en la facturación de la cuenta, o elige otro modelo.",
    ],
    [
      "Claude did not permit this request: Your organization has no access to opus. Check what the account may use, or choose another model.",
      "Claude no permitió esta petición: Your organization has no access to opus. Comprueba qué puede usar la cuenta o elige otro modelo.",
    ],
    [
      "Gemini did not permit this request. Check what the account may use, or choose another model.",
      "Gemini no permitió esta petición. Comprueba qué puede usar la cuenta o elige otro modelo.",
    ],
    [
      "Velmoria could not reach Ollama on this computer. Start Ollama, then try again.",
      "Velmoria no pudo contactar con Ollama en este equipo. Inicia Ollama y vuelve a intentarlo.",
    ],
    [
      "Your AI provider answered in a form Velmoria could not read. Try again, or choose another model.",
      "Tu proveedor de IA respondió de una forma que Velmoria no pudo leer. Vuelve a intentarlo o elige otro modelo.",
    ],
    [
      "mcp error: The tool server wrote something that is not a tool-server message, so Velmoria stopped talking to it. Check that its command starts a tool server and prints nothing else on its output, then try again.",
      "El servidor de herramientas escribió algo que no es un mensaje de servidor de herramientas, así que Velmoria dejó de hablar con él. Comprueba que su comando inicia un servidor de herramientas y no escribe nada más en su salida, y vuelve a intentarlo.",
    ],
    // A program that never started says what failed, with its path or reason as the back end put it.
    [
      "Codex could not start: /opt/velmoria/libexec/velmoria-studio/velmoria-jail-exec is missing from Velmoria's installation. Reinstall Velmoria Studio, then try again.",
      "Codex no pudo iniciarse: falta /opt/velmoria/libexec/velmoria-studio/velmoria-jail-exec en la instalación de Velmoria. Vuelve a instalar Velmoria Studio e inténtalo de nuevo.",
    ],
    [
      "Claude Code could not start on this computer: velmoria-jail-exec: ~/bin/claude: No such file or directory. Try again; if it keeps happening, choose another model.",
      "Claude Code no pudo iniciarse en este equipo: velmoria-jail-exec: ~/bin/claude: No such file or directory. Vuelve a intentarlo; si sigue pasando, elige otro modelo.",
    ],
    // A member's program gone, or gone unrunnable, since the run was set up.
    [
      "Gemini CLI could not start: no program named gemini is on this computer now. Install it again, or choose another model, then try again.",
      "Gemini CLI no pudo iniciarse: ahora no hay ningún programa llamado gemini en este equipo. Vuelve a instalarlo o elige otro modelo, e inténtalo de nuevo.",
    ],
    [
      "Claude Code could not start: /home/ana/.local/bin/claude runs with /opt/node-20/bin/node, which is not on this computer any more. Install the program again, or choose another model, then try again.",
      "Claude Code no pudo iniciarse: /home/ana/.local/bin/claude se ejecuta con /opt/node-20/bin/node, que ya no está en este equipo. Vuelve a instalar el programa o elige otro modelo, e inténtalo de nuevo.",
    ],
    [
      "mcp error: Velmoria does not expand $HOME or ~ in a tool server's command, so $HOME/my tools/log args.sh names no program. Write the full path (/home/ana/my tools/log args.sh) instead.",
      "Velmoria no expande $HOME ni ~ en el comando de un servidor de herramientas, así que $HOME/my tools/log args.sh no nombra ningún programa. Escribe la ruta completa (/home/ana/my tools/log args.sh).",
    ],
    // A routed call's finished sentence, whichever program's it is.
    [
      "The Codex account this run used is not signed in, so your work was not sent to it.",
      "La cuenta de Codex que usó esta ejecución no tiene la sesión iniciada, así que tu trabajo no se le envió.",
    ],
    // A run the step loop stopped: the tool's name is carried over without the English quoting.
    [
      "I could not run the `list_dir` tool, so I have no results to report. Nothing was searched and nothing was found — this is not an empty answer from your brain. Please try again.",
      "No pude ejecutar la herramienta «list_dir», así que no tengo resultados que darte. No se buscó ni se encontró nada: no es una respuesta vacía de tu cerebro. Vuelve a intentarlo.",
    ],
    [
      "The model's answer was cut off at its length limit before it was finished, so it was not taken as the answer and nothing more ran. Try again and ask for a shorter answer or a smaller step, or choose a model with a larger output limit for this desk.",
      "La respuesta del modelo se cortó en su límite de longitud antes de terminar, así que no se tomó como respuesta y no se hizo nada más. Vuelve a intentarlo y pide una respuesta más corta o un paso más pequeño, o elige para esta mesa un modelo con un límite de salida mayor.",
    ],
  ])("a model or tool server failure reads in Spanish: %s", (english, spanish) => {
    expect(describeSaid(english, "es").sentence).toBe(spanish);
  });

  it.each([
    // A library a command needs that could not be loaded: the mend names the package where it is known.
    [
      "libsqlite3.so.0 could not be loaded (its file /opt/libs/libsqlite3.so.0 is damaged, its content is not what its package installed), so this cannot be done. Reinstall the libsqlite3-0 package (sudo apt-get install --reinstall libsqlite3-0), then start Velmoria Studio again.",
      "No se pudo cargar libsqlite3.so.0 (su archivo /opt/libs/libsqlite3.so.0 está dañado: su contenido no es el que instaló su paquete), así que esto no se puede hacer. Vuelve a instalar el paquete libsqlite3-0 (sudo apt-get install --reinstall libsqlite3-0) y abre Velmoria Studio de nuevo.",
    ],
    [
      "libre2.so.9 could not be loaded (its file /usr/lib/x86_64-linux-gnu/libre2.so.9 is damaged, shorter than the library it should hold), so this cannot be done. Reinstall the package that installs libre2.so.9, then start Velmoria Studio again.",
      "No se pudo cargar libre2.so.9 (su archivo /usr/lib/x86_64-linux-gnu/libre2.so.9 está dañado: es más corto que la biblioteca que debería contener), así que esto no se puede hacer. Vuelve a instalar el paquete que instala libre2.so.9 y abre Velmoria Studio de nuevo.",
    ],
    [
      "libzip.so.4 could not be loaded (/opt/libs/libbz2.so.1.0: the file is damaged, its code fails when it is loaded), so this cannot be done. Reinstall the libzip4 package (sudo apt-get install --reinstall libzip4), then start Velmoria Studio again.",
      "No se pudo cargar libzip.so.4 (/opt/libs/libbz2.so.1.0: el archivo está dañado: su código falla al cargarse), así que esto no se puede hacer. Vuelve a instalar el paquete libzip4 (sudo apt-get install --reinstall libzip4) y abre Velmoria Studio de nuevo.",
    ],
    [
      "libsqlite3.so.0 could not be loaded (it or a library it needs is damaged: loading it did not end within 10 seconds), so this cannot be done. Reinstall the libsqlite3-0 package (sudo apt-get install --reinstall libsqlite3-0), then start Velmoria Studio again.",
      "No se pudo cargar libsqlite3.so.0 (la biblioteca o una de las que necesita está dañada: su carga no terminó en 10 segundos), así que esto no se puede hacer. Vuelve a instalar el paquete libsqlite3-0 (sudo apt-get install --reinstall libsqlite3-0) y abre Velmoria Studio de nuevo.",
    ],
    // The loader's own words stay as it wrote them.
    [
      "libsqlite3.so.0 could not be loaded (/opt/libs/libsqlite3.so.0: invalid ELF header), so this cannot be done. Reinstall the libsqlite3-0 package (sudo apt-get install --reinstall libsqlite3-0), then start Velmoria Studio again.",
      "No se pudo cargar libsqlite3.so.0 (/opt/libs/libsqlite3.so.0: invalid ELF header), así que esto no se puede hacer. Vuelve a instalar el paquete libsqlite3-0 (sudo apt-get install --reinstall libsqlite3-0) y abre Velmoria Studio de nuevo.",
    ],
  ])("a library that could not be loaded reads in Spanish: %s", (english, spanish) => {
    expect(describeSaid(english, "es")).toEqual({ sentence: spanish, details: null });
    expect(describeSaid(english, "en")).toEqual({ sentence: english, details: null });
  });

  it("shows an English sentence the table lacks as the general Spanish one, the English in the details", () => {
    const raw = "runtime error: The moon is not reachable from this desk.";
    expect(describeSaid(raw, "en")).toEqual({ sentence: "The moon is not reachable from this desk.", details: raw });
    expect(describeSaid(raw, "es")).toEqual({ sentence: failureTexts.es.generic, details: raw });
  });

  it("reads a refusal whose kind has no prefix in Spanish, and leaves a page's own sentence alone", () => {
    // The Spanish says all of it: no English is folded under it, as none is on an English page.
    expect(describeSaid("That folder could not be found.", "es")).toEqual({ sentence: "No se encontró esa carpeta.", details: null });
    expect(describeSaid("That folder could not be found.", "en")).toEqual({ sentence: "That folder could not be found.", details: null });
    expect(describeSaid("No se pudo leer el calendario.", "es")).toEqual({ sentence: "No se pudo leer el calendario.", details: null });
  });

  it("prefers the template with more fixed words over a looser one", () => {
    // "{} call failed: {}" would also match; the device brief's own row is the closer one.
    expect(spanishOfBackendSentence("device brief call failed: timed out")).toBe(
      "Falló la llamada del resumen del dispositivo: timed out.",
    );
    expect(spanishOfBackendSentence("nothing the back end ever says")).toBeNull();
  });
});
