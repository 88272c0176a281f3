import { defineTexts, useTexts } from "../../i18n/locale";

// The marketing roster's roles by their catalogue labels. The runtime sends a role as its key or
// as its English title ("head_of_growth", "Head of growth"), so both read the same. A title the
// team typed that this table does not know is theirs and reads as written; only an unknown key
// reads as a neutral word.
const en: Record<string, string> = {
  head_of_marketing: "Head of marketing",
  marketing_lead: "Marketing lead",
  cmo: "Chief marketing officer",
  growth: "Growth",
  head_of_growth: "Head of growth",
  growth_lead: "Growth lead",
  content_lead: "Content lead",
  content_writer: "Content writer",
  copywriter: "Copywriter",
  editor: "Editor",
  designer: "Designer",
  video_producer: "Video producer",
  social_media_manager: "Social media manager",
  community_manager: "Community manager",
  seo_specialist: "SEO specialist",
  paid_media: "Paid media",
  analyst: "Marketing analyst",
};
const es: Record<string, string> = {
  head_of_marketing: "Responsable de marketing",
  marketing_lead: "Líder de marketing",
  cmo: "Director de marketing",
  growth: "Crecimiento",
  head_of_growth: "Responsable de crecimiento",
  growth_lead: "Líder de crecimiento",
  content_lead: "Líder de contenidos",
  content_writer: "Redactor de contenidos",
  copywriter: "Redactor publicitario",
  editor: "Editor",
  designer: "Diseñador",
  video_producer: "Productor de vídeo",
  social_media_manager: "Responsable de redes sociales",
  community_manager: "Community manager",
  seo_specialist: "Especialista en SEO",
  paid_media: "Medios pagados",
  analyst: "Analista de marketing",
};

const keyOf = (role: string) => role.trim().toLowerCase().replace(/[\s\-]+/g, "_");

function roleOf(table: Record<string, string>, fallback: string, role: string | null | undefined): string {
  const key = keyOf(role ?? "");
  if (key && Object.hasOwn(table, key)) return table[key];
  const written = (role ?? "").trim();
  return /[\p{Lu}\s]/u.test(written) && !/[_{}<>:]/.test(written) ? written : fallback;
}

export const marketingRoleTexts = defineTexts(
  { role: (role: string | null | undefined) => roleOf(en, "Team role", role) },
  { role: (role: string | null | undefined) => roleOf(es, "Puesto del equipo", role) },
);

/** A roster role as the member reads it. */
export function useMarketingRole(): (role: string | null | undefined) => string {
  return useTexts(marketingRoleTexts).role;
}
