// Build settings: outside addresses the interface links to. Each comes from the build's
// environment (VITE_…); an empty value means the link is not offered.

function setting(value: unknown, fallback = ""): string {
  return typeof value === "string" && value.trim() !== "" ? value.trim() : fallback;
}

const env = import.meta.env;

export const links = {
  docs: setting(env.VITE_LINK_DOCS),
  community: setting(env.VITE_LINK_COMMUNITY),
  support: setting(env.VITE_LINK_SUPPORT),
  customSetup: setting(env.VITE_LINK_CUSTOM_SETUP),
  supportEmail: setting(env.VITE_SUPPORT_EMAIL),
  download: setting(env.VITE_LINK_DOWNLOAD),
  companyWorkspace: setting(env.VITE_LINK_COMPANY_WORKSPACE),
  productSignIn: setting(env.VITE_LINK_SIGN_IN),
  claudeCodeInstall: setting(env.VITE_LINK_CLAUDE_CODE_INSTALL, "https://code.claude.com/docs/en/setup"),
};
