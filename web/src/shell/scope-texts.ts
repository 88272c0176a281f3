import { defineTexts } from "../i18n/locale";

// The names of the workspaces the interface adds itself: the all-workspaces view and the private
// workspace's placeholder.
export const virtualScopeTexts = defineTexts(
  {
    masterName: "Master",
    masterDescription: "Everything at once. Personal + every company you operate.",
    privateName: "Private",
    privateDescription: "Your private workspace. Only you are in it.",
  },
  {
    masterName: "Maestro",
    masterDescription: "Todo a la vez. Lo personal y cada empresa que operas.",
    privateName: "Privado",
    privateDescription: "Tu espacio privado. Solo estás tú.",
  },
);
