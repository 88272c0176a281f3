import { defineTexts } from "../../i18n/locale";

export const brainIndexTexts = defineTexts(
  {
    title: "Brain index",
    workspace: "Workspace",
    noWorkspace: "Add a workspace to see the size of its brain.",
    notIndexed: "This workspace has no index yet. It is built when its first sources are taken in.",
    size: (chunks: number, files: number) =>
      `${chunks === 1 ? "1 passage" : `${chunks} passages`} from ${files === 1 ? "1 file" : `${files} files`}, company layer only.`,
    hidden: "This is a personal workspace, so its size is kept from administrators.",
    candidates: "Merge candidates",
    entityType: "Kind of entity",
    entityTypeName: (type: "person" | "org" | "decision" | "event") =>
      type === "org" ? "Organisation" : type === "decision" ? "Decision" : type === "event" ? "Event" : "Person",
    minConfidence: "Lowest confidence",
    find: "Find candidates",
    noCandidates: "No two entities of this kind look like one another.",
    candidateCount: (count: number) => (count === 1 ? "1 candidate" : `${count} candidates`),
    candidate: (merged: string, survivor: string) => `“${merged}” into “${survivor}”`,
    confidence: (percent: number) => `${percent}% likely`,
    merge: "Merge",
    mergeConfirm: (merged: string, survivor: string) => `Fold “${merged}” into “${survivor}”? Its mentions move over and “${merged}” stops being listed.`,
    confirmMerge: "Yes, merge",
    cancel: "Cancel",
    merged: (merged: string, survivor: string, moved: number) =>
      `“${merged}” now lives in “${survivor}” (${moved === 1 ? "1 mention moved" : `${moved} mentions moved`}).`,
    alreadyMerged: (merged: string, survivor: string) => `“${merged}” was already part of “${survivor}”. Nothing changed.`,
    failed: (message: string) => `That did not work: ${message}`,
    split: "Split an entity",
    splitHint: "Carve mentions that were joined by mistake off an entity into a new one.",
    fromEntity: "Entity to split",
    entityPick: "Choose an entity",
    noEntities: "No entities of this kind were found to split.",
    newName: "Name of the new entity",
    mentionIds: "Mention ids, one a line or separated by commas",
    splitAction: "Split",
    splitConfirm: (count: number, from: string, name: string) =>
      `Move ${count === 1 ? "1 mention" : `${count} mentions`} off “${from}” into a new entity “${name}”?`,
    confirmSplit: "Yes, split",
    splitDone: (name: string, moved: number) =>
      `“${name}” was created (${moved === 1 ? "1 mention moved" : `${moved} mentions moved`}).`,
  },
  {
    title: "Índice del cerebro",
    workspace: "Espacio",
    noWorkspace: "Añade un espacio para ver el tamaño de su cerebro.",
    notIndexed: "Este espacio aún no tiene índice. Se crea cuando se incorporan sus primeras fuentes.",
    size: (chunks: number, files: number) =>
      `${chunks === 1 ? "1 pasaje" : `${chunks} pasajes`} de ${files === 1 ? "1 archivo" : `${files} archivos`}, solo la capa de empresa.`,
    hidden: "Es un espacio personal, así que su tamaño no se muestra a los administradores.",
    candidates: "Candidatos a fusionar",
    entityType: "Tipo de entidad",
    entityTypeName: (type: "person" | "org" | "decision" | "event") =>
      type === "org" ? "Organización" : type === "decision" ? "Decisión" : type === "event" ? "Evento" : "Persona",
    minConfidence: "Confianza mínima",
    find: "Buscar candidatos",
    noCandidates: "No hay dos entidades de este tipo que se parezcan.",
    candidateCount: (count: number) => (count === 1 ? "1 candidato" : `${count} candidatos`),
    candidate: (merged: string, survivor: string) => `«${merged}» en «${survivor}»`,
    confidence: (percent: number) => `${percent}% probable`,
    merge: "Fusionar",
    mergeConfirm: (merged: string, survivor: string) => `¿Integrar «${merged}» en «${survivor}»? Sus menciones pasan a «${survivor}» y «${merged}» deja de aparecer.`,
    confirmMerge: "Sí, fusionar",
    cancel: "Cancelar",
    merged: (merged: string, survivor: string, moved: number) =>
      `«${merged}» forma parte ahora de «${survivor}» (${moved === 1 ? "1 mención movida" : `${moved} menciones movidas`}).`,
    alreadyMerged: (merged: string, survivor: string) => `«${merged}» ya formaba parte de «${survivor}». No cambió nada.`,
    failed: (message: string) => `No funcionó: ${message}`,
    split: "Separar una entidad",
    splitHint: "Separa en una entidad nueva las menciones que se unieron por error.",
    fromEntity: "Entidad que separar",
    entityPick: "Elige una entidad",
    noEntities: "No se encontraron entidades de este tipo para separar.",
    newName: "Nombre de la entidad nueva",
    mentionIds: "Ids de las menciones, una por línea o separadas por comas",
    splitAction: "Separar",
    splitConfirm: (count: number, from: string, name: string) =>
      `¿Mover ${count === 1 ? "1 mención" : `${count} menciones`} de «${from}» a una entidad nueva «${name}»?`,
    confirmSplit: "Sí, separar",
    splitDone: (name: string, moved: number) =>
      `«${name}» se creó (${moved === 1 ? "1 mención movida" : `${moved} menciones movidas`}).`,
  },
);
