import { useState } from "react";
import type { CrmAccount, CrmContact } from "../../generated/commands";
import { useLocale } from "../../i18n/locale";
import { refusalCode, refusalSentence, rereads } from "./sales-model";

export type Reread = () => void;

/** One line for a refusal; after a changed record or an authority code the desk is read again. */
export function useRefusal(reread: Reread) {
  const { language } = useLocale();
  const [message, setMessage] = useState<string | null>(null);
  return {
    message,
    clear: () => setMessage(null),
    show: (error: string) => {
      setMessage(refusalSentence(error, language));
      if (rereads(refusalCode(error))) reread();
    },
  };
}

export const uuid = () => crypto.randomUUID();

export type Client = { kind: "account" | "contact"; record: CrmAccount | CrmContact };
