// What the first-brief flows share: the stand-in `claude`'s scenario that writes one observation
// and passes the checks run on it, a brief still filling seeded at the runtime stand-in with one
// probe's passage, and the personal e-mail way in through the identity stand-in.
import assert from "node:assert/strict";
import { followIdpAddress } from "./harness.mjs";

export const OBSERVATION = "You talk pricing with Ana every Tuesday [k1].";
/** The observation as the page shows it, its marker gone. */
export const SHOWN = "You talk pricing with Ana every Tuesday.";
const CLAIMS = { claims: [{ claim: "talks pricing with Ana", supported: true, source_index: 1 }] };

export const SCENARIO = {
  programs: { claude: { answer: OBSERVATION, account: { email: "dev@velmoria.test" } } },
  rules: [
    { program: "claude", args: ["You are a security scanner*"], values: { answer: "NO" } },
    { program: "claude", args: ["Classify the observation*"], values: { answer: "not_sensitive" } },
    { program: "claude", args: ["You are a groundedness judge*"], values: { answer: JSON.stringify(CLAIMS) } },
  ],
};

/** Seeds the workspace's first brief as still filling, with the passage the observation cites. */
export async function seedFillingBrief(runtimeUrl, tenantId) {
  const seeded = await fetch(`${runtimeUrl}/__standin/briefs`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({
      tenant_id: tenantId,
      first_proof: {
        tenant_id: tenantId,
        state: "still_filling",
        produced: false,
        opened: false,
        observations: [],
        reason: "inference_key_required",
        device_brief_eligible: true,
        probes: { 0: { chunks: [{ chunk_id: "k1", source_uri: "notes/ana.md", text: "Ana and you talk pricing each Tuesday." }] } },
      },
    }),
  });
  assert.equal(seeded.status, 200);
}

/** The personal e-mail way in, from the onboarding's first card until the brain is provisioned. */
export async function signInWithPersonalEmail({ page, driver, idpUrl }, email, field, button) {
  await page.getByLabel(field).fill(email);
  const from = driver.lines.length;
  await page.getByRole("button", { name: button }).click();
  const { callback } = await followIdpAddress({ page, driver, idpUrl }, from);
  driver.send({ deep_link: callback });
  await driver.waitForJson("the provisioned brain", (m) => m?.event === "auth:personal-account-provisioned", { from });
}
