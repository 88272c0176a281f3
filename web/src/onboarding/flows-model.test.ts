import { describe, expect, it } from "vitest";
import { classifySignInFailure, signInFailureText } from "./sign-in-failure";
import { addressFromName, isValidInviteEmail, membersReady, parseList, workspaceReady, buildSetupRequest, defaultPermission } from "./team-admin-model";
import { isValidSlug, parseInvitation, reportedOutcome, searchOutcome, type RetrievalResponse } from "./team-member-model";
import { buildRouterConfig, defaultChoice } from "./router-model";

describe("sign-in failure kinds", () => {
  it.each([
    ["TenantMismatch: wrong org", "tenant-mismatch"],
    ["user must be tied to an org", "needs-workspace"],
    ["callback: missing organization_id", "needs-workspace"],
    ["Not Authorized for tenant", "not-authorized"],
    ["attempt superseded by a newer one", "superseded"],
    ["sign-in state unknown to this process", "state-unknown-to-app"],
    ["state expired", "state-expired"],
    ["state unknown", "state-expired"],
    ["account link required; user cancelled", "account-linking"],
    ["access_denied", "rejected"],
    ["user cancelled in browser", "rejected"],
    ["exchange failed: 502", "unknown"],
  ])("%s is %s", (text, kind) => {
    expect(classifySignInFailure(text)).toBe(kind);
  });

  it("shows the raw text for an unknown failure", () => {
    expect(signInFailureText("exchange failed: 502", "en")).toBe("Sign-in was rejected: exchange failed: 502");
  });
});

describe("the teammate's invitation link", () => {
  it("trims its parameters and drops empty ones", () => {
    expect(parseInvitation("?tenant=%20acme-team%20&company=Acme&inviter=&invite=tok")).toEqual({
      tenant: "acme-team",
      company: "Acme",
      invite: "tok",
    });
  });

  it.each([
    ["acme", true],
    ["a", true],
    ["Acme_Team-2", true],
    ["-acme", false],
    ["_acme", false],
    ["acme team", false],
    ["acmé", false],
    ["a".repeat(128), true],
    ["a".repeat(129), false],
    [undefined, false],
  ])("slug %s valid: %s", (slug, valid) => {
    expect(isValidSlug(slug)).toBe(valid);
  });

  const reply = (citations: number, extra: Partial<RetrievalResponse> = {}): RetrievalResponse => ({
    citations: Array.from({ length: citations }, (_, i) => ({
      chunk_id: `c${i}`,
      source_type: "doc",
      source_uri: "drive://x",
      timestamp: "unknown",
      snippet: "s",
      confidence: 0.5,
    })),
    ...extra,
  });

  it.each<[string, RetrievalResponse | null, number, string, string]>([
    ["a fast answer with citations", reply(2), 1_200, "ok", "executed"],
    ["citations after 61 seconds", reply(2), 61_000, "slow", "timeout"],
    ["an unreachable runtime", reply(0, { reason: "runtime_unreachable" }), 500, "unreachable", "timeout"],
    ["an unavailable source", reply(3, { source: "unavailable" }), 500, "unreachable", "timeout"],
    ["no citation", reply(0), 500, "no_match", "no_match"],
    ["a failed call", null, 500, "error", "error"],
  ])("%s is %s", (_case, answer, ms, outcome, reported) => {
    const found = searchOutcome(answer, ms);
    expect(found).toBe(outcome);
    expect(reportedOutcome(found)).toBe(reported);
  });
});

describe("the founding administrator's set-up", () => {
  it.each([
    ["Acme, Inc.", "acme-inc-team"],
    ["", "team"],
    ["  ***  ", "team"],
    ["Été Studio", "t-studio-team"],
    ["x".repeat(60), `${"x".repeat(48)}-team`],
  ])("makes the address of %j: %s", (name, address) => {
    expect(addressFromName(name)).toBe(address);
  });

  it("is ready for a name longer than one character and an address of 3 to 64 allowed characters", () => {
    expect(workspaceReady("Ac", "acme-team")).toBe(true);
    expect(workspaceReady(" A ", "acme-team")).toBe(false);
    expect(workspaceReady("Acme", "ac")).toBe(false);
    expect(workspaceReady("Acme", "Acme")).toBe(false);
  });

  it.each([
    ["ana@acme.io", true],
    [" Ana@Acme.IO ", true],
    ["ana@ab.cd", true],
    ["ana@a.b", true],
    ["ana@ab", false],
    ["ana@a.", false],
    ["@acme.io", false],
    ["ana@@acme.io", false],
    ["ana@.acme.io", false],
    ["ana@-acme.io", false],
    ["ana@acme.io-", false],
    ["ana@acme..io", false],
    ["ana@acme_io.com", false],
    [`${"a".repeat(250)}@x.io`, false],
  ])("invitation address %j valid: %s", (email, valid) => {
    expect(isValidInviteEmail(email)).toBe(valid);
  });

  it("needs at least one row and every address valid", () => {
    expect(membersReady([])).toBe(false);
    expect(membersReady([{ email: "a@b.co", role: "admin" }, { email: "nope", role: "member" }])).toBe(false);
  });

  it("reads scope lists one per line or comma separated", () => {
    expect(parseList("a\n b ,c\n\n,")).toEqual(["a", "b", "c"]);
  });

  it("sends the request fields in order, with logos as null when absent", () => {
    const request = buildSetupRequest({
      name: " Acme ",
      address: "acme-team",
      invites: [{ email: " Ana@Acme.io ", role: "admin" }],
      permissions: ["gmail", "notion"].map(defaultPermission),
      retentionDays: 730,
      hostedInference: false,
      logo: null,
      darkLogo: null,
    });
    expect(Object.keys(request)).toEqual([
      "company_name",
      "tenant_id",
      "invites",
      "connector_permissions",
      "audit_log_retention_days",
      "hosted_inference_enabled",
      "logo_data_url",
      "dark_logo_data_url",
    ]);
    expect(request.invites).toEqual([{ email: "ana@acme.io", role: "admin" }]);
    expect(request.connector_permissions.map((p) => [p.source, p.personal_layer_enabled])).toEqual([
      ["gmail", true],
      ["notion", false],
    ]);
  });
});

describe("the router set-up", () => {
  it("offers primary first, then fallback, then skip", () => {
    const route = { provider: "claude-max", cli: "claude" as const, model: "sonnet", reason: "r", requires_api_key: null };
    expect(defaultChoice({ category: "code", label: "Code", primary: route, fallback: null })).toBe("primary");
    expect(defaultChoice({ category: "code", label: "Code", primary: null, fallback: route })).toBe("fallback");
    expect(defaultChoice({ category: "code", label: "Code", primary: null, fallback: null })).toBe("disabled");
  });

  it("saves version 1 with the choices and the time of saving", () => {
    expect(buildRouterConfig({ code: "primary" }, new Date("2025-03-01T12:00:00Z"))).toEqual({
      version: 1,
      provider_choices: { code: "primary" },
      updated_utc: "2025-03-01T12:00:00.000Z",
    });
  });
});
