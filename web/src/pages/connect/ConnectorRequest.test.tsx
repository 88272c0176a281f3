import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { ConnectorRequestOutcome } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { ConnectorRequestForm } from "./ConnectorRequest";

async function mount(handlers: Record<string, Handler>) {
  const bridge = installBridge(handlers);
  render(
    <LocaleProvider>
      <ConnectorRequestForm tenantId="ws1" />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const sendButton = () => screen.getByRole("button", { name: "Send request" }) as HTMLButtonElement;

function fill(values: { service?: string; job?: string; auth?: string; name?: string }) {
  if (values.service !== undefined) fireEvent.change(field("Service"), { target: { value: values.service } });
  if (values.job !== undefined) fireEvent.change(field("What should it do?"), { target: { value: values.job } });
  if (values.auth !== undefined) fireEvent.change(field("How does it sign in? (optional)"), { target: { value: values.auth } });
  if (values.name !== undefined) fireEvent.change(field("Name to show (optional)"), { target: { value: values.name } });
}

async function send() {
  await act(async () => {
    fireEvent.click(sendButton());
    await flush(20);
  });
}

const answering = (outcome: ConnectorRequestOutcome) => ({ connector_request_submit: () => outcome });

describe("the connector request form", () => {
  it.each([
    ["nothing entered", {}],
    ["only blanks for the service", { service: "   ", job: "bring tickets into the brief" }],
    ["only blanks for the job", { service: "Asana", job: " \t " }],
  ])("cannot be sent with %s", async (_name, values) => {
    const bridge = await mount(answering({ already_available: false, manifest_status: "queued" }));
    fill(values);
    expect(sendButton().disabled).toBe(true);
    await send();
    expect(bridge.callsOf("connector_request_submit")).toEqual([]);
  });

  it("sends the fields trimmed, blank optional ones as null, then empties the form and says the status", async () => {
    const bridge = await mount(answering({ already_available: false, manifest_status: "pending_review" }));
    fill({ service: "  Asana ", job: " bring our open tickets into the brief ", auth: "   ", name: "" });
    expect(sendButton().disabled).toBe(false);
    await send();
    expect(bridge.callsOf("connector_request_submit")).toEqual([
      { tenantId: "ws1", input: { source: "Asana", job_to_be_done: "bring our open tickets into the brief", auth_model: null, display_name: null } },
    ]);
    expect(screen.getByRole("status").textContent).toBe("Request sent. Status: pending_review.");
    for (const label of ["Service", "What should it do?", "How does it sign in? (optional)", "Name to show (optional)"]) expect(field(label).value).toBe("");
    expect(sendButton().disabled).toBe(true);
  });

  it("sends the optional fields when given, and names a missing status as received", async () => {
    const bridge = await mount(answering({ already_available: false, manifest_status: null }));
    fill({ service: "Salesforce", job: "open deals in the brief", auth: " OAuth ", name: " Sales " });
    await send();
    expect(bridge.callsOf("connector_request_submit")).toEqual([
      { tenantId: "ws1", input: { source: "Salesforce", job_to_be_done: "open deals in the brief", auth_model: "OAuth", display_name: "Sales" } },
    ]);
    expect(screen.getByRole("status").textContent).toBe("Request sent. Status: received.");
  });

  it("points to the catalogue when the connector already exists, and keeps what was typed", async () => {
    await mount(answering({ already_available: true, manifest_status: null }));
    fill({ service: "Gmail", job: "mail in the brief" });
    await send();
    expect(screen.getByRole("status").textContent).toBe("This is already available: connect it above.");
    expect(field("Service").value).toBe("Gmail");
    expect(field("What should it do?").value).toBe("mail in the brief");
  });

  it("shows a refusal, keeps the fields, and clears an earlier outcome", async () => {
    let answers = 0;
    await mount({
      connector_request_submit: () => {
        if (++answers === 1) return { already_available: true, manifest_status: null };
        throw "runtime error: connector request refused";
      },
    });
    fill({ service: "Gmail", job: "mail in the brief" });
    await send();
    expect(screen.getByRole("status")).toBeTruthy();
    await send();
    expect(screen.getByRole("alert").textContent).toContain("runtime error: connector request refused");
    expect(screen.queryByRole("status")).toBeNull();
    expect(field("Service").value).toBe("Gmail");
    expect(sendButton().disabled).toBe(false);
  });

  it("speaks Spanish", async () => {
    window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify("es"));
    await mount(answering({ already_available: false, manifest_status: null }));
    fireEvent.change(screen.getByLabelText("Servicio"), { target: { value: "Asana" } });
    fireEvent.change(screen.getByLabelText("¿Qué debería hacer?"), { target: { value: "tickets" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Enviar solicitud" }));
      await flush(20);
    });
    expect(screen.getByRole("status").textContent).toBe("Solicitud enviada. Estado: recibida.");
  });
});
