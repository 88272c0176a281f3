import { defineTexts, useTexts } from "../../i18n/locale";
import { humanise } from "./humanise";

// The marketing desk's channel slugs and content formats by their catalogue labels. The runtime
// passes both through as text, and a member may type a format of their own.
const channelsEn: Record<string, string> = {
  linkedin: "LinkedIn",
  instagram: "Instagram",
  facebook: "Facebook",
  youtube: "YouTube",
  tiktok: "TikTok",
  x: "X",
  twitter: "X",
  threads: "Threads",
  newsletter: "Newsletter",
  email: "Email",
  blog: "Blog",
  podcast: "Podcast",
};
const channelsEs: Record<string, string> = {
  ...channelsEn,
  newsletter: "Boletín",
  email: "Correo electrónico",
};

const formatsEn: Record<string, string> = {
  post: "Post",
  thread: "Thread",
  carousel: "Carousel",
  video: "Video",
  "short-video": "Short video",
  short_video: "Short video",
  reel: "Reel",
  story: "Story",
  article: "Article",
  "blog-post": "Blog post",
  blog_post: "Blog post",
  newsletter: "Newsletter",
  "case-study": "Case study",
  case_study: "Case study",
  infographic: "Infographic",
  webinar: "Webinar",
  podcast: "Podcast episode",
  livestream: "Live stream",
};
const formatsEs: Record<string, string> = {
  post: "Publicación",
  thread: "Hilo",
  carousel: "Carrusel",
  video: "Vídeo",
  "short-video": "Vídeo corto",
  short_video: "Vídeo corto",
  reel: "Reel",
  story: "Historia",
  article: "Artículo",
  "blog-post": "Entrada de blog",
  blog_post: "Entrada de blog",
  newsletter: "Boletín",
  "case-study": "Caso de éxito",
  case_study: "Caso de éxito",
  infographic: "Infografía",
  webinar: "Seminario web",
  podcast: "Episodio de podcast",
  livestream: "Directo",
};

/** A slug ("short-video") is a key to label; anything else is words somebody typed, shown as written. */
const SLUG = /^[a-z0-9]+(?:[-_][a-z0-9]+)*$/;

function wordOf(table: Record<string, string>, value: string | null | undefined): string {
  const raw = (value ?? "").trim();
  const key = raw.toLowerCase();
  if (Object.hasOwn(table, key)) return table[key];
  return SLUG.test(raw) ? humanise(raw) : raw;
}

export const marketingWordTexts = defineTexts(
  {
    channel: (slug: string | null) => wordOf(channelsEn, slug),
    format: (format: string | null) => wordOf(formatsEn, format),
  },
  {
    channel: (slug: string | null) => wordOf(channelsEs, slug),
    format: (format: string | null) => wordOf(formatsEs, format),
  },
);

export function useMarketingWords() {
  return useTexts(marketingWordTexts);
}
