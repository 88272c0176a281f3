import { defineTexts, useTexts } from "../../i18n/locale";
import { humanise } from "./humanise";

// The router's categories by their catalogue names; the back end sends the category key and an
// English label, so the key decides.
const en: Record<string, string> = {
  "cheap-and-fast": "Cheap and fast",
  judgment: "Judgment + writing",
  strategy: "Strategy + architecture",
  code: "Code",
  vision: "Vision input",
  image: "Image generation",
  privacy: "Local + privacy",
};
const es: Record<string, string> = {
  "cheap-and-fast": "Rápido y económico",
  judgment: "Criterio + escritura",
  strategy: "Estrategia + arquitectura",
  code: "Código",
  vision: "Entrada de imágenes",
  image: "Generación de imágenes",
  privacy: "Local + privacidad",
};

// Why a route was chosen, as the back end words it.
const reasonsEn: Record<string, string> = {
  "fast classification + extraction": "Fast sorting and extraction",
  "classification fallback": "Sorting, as a fallback",
  "judgment + multi-step writing": "Judgment and multi-step writing",
  "judgment fallback": "Judgment, as a fallback",
  "strategy + multi-pass panel": "Strategy with several passes",
  "strategy fallback": "Strategy, as a fallback",
  "code with code-skills": "Code with its coding skills",
  "code fallback": "Code, as a fallback",
  "code via your Codex subscription": "Code through your Codex subscription",
  "vision-capable judgment": "Judgment that can read images",
  "cheap vision batch": "Many images at low cost",
  "vision input": "Reading images",
  "vision fallback": "Reading images, as a fallback",
  "image generation": "Making images",
  "local + air-gapped": "On this computer, offline",
  "local fallback": "On this computer, as a fallback",
};
const reasonsEs: Record<string, string> = {
  "fast classification + extraction": "Clasificación y extracción rápidas",
  "classification fallback": "Clasificación, como respaldo",
  "judgment + multi-step writing": "Criterio y escritura en varios pasos",
  "judgment fallback": "Criterio, como respaldo",
  "strategy + multi-pass panel": "Estrategia en varias pasadas",
  "strategy fallback": "Estrategia, como respaldo",
  "code with code-skills": "Código con sus habilidades de programación",
  "code fallback": "Código, como respaldo",
  "code via your Codex subscription": "Código con tu suscripción de Codex",
  "vision-capable judgment": "Criterio que puede leer imágenes",
  "cheap vision batch": "Muchas imágenes a bajo coste",
  "vision input": "Lectura de imágenes",
  "vision fallback": "Lectura de imágenes, como respaldo",
  "image generation": "Creación de imágenes",
  "local + air-gapped": "En este equipo, sin conexión",
  "local fallback": "En este equipo, como respaldo",
};

export const routeCategoryTexts = defineTexts(
  { category: (key: string) => en[key] ?? humanise(key), reason: (text: string) => reasonsEn[text] ?? humanise(text) },
  { category: (key: string) => es[key] ?? humanise(key), reason: (text: string) => reasonsEs[text] ?? humanise(text) },
);

export function useRouteLabels() {
  return useTexts(routeCategoryTexts);
}
