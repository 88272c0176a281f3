// The shell's pages in the order the sidebar and the palette list them.
export const NAV_ENTRIES = [
  { path: "/", key: "home" },
  { path: "/brain/", key: "brain" },
  { path: "/master/", key: "master" },
  { path: "/connect/", key: "connect" },
  { path: "/docs/", key: "docs" },
  { path: "/wishes/", key: "wishes" },
  { path: "/academy/", key: "academy" },
  { path: "/watercooler/", key: "watercooler" },
  { path: "/inbox/", key: "inbox" },
  { path: "/reports/", key: "reports" },
  { path: "/settings/", key: "settings" },
] as const;
