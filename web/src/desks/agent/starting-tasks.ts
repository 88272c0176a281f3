import type { Language } from "../../i18n/locale";

// A few tasks each desk starts from, in both languages; choosing one fills the composer.

type Tasks = Record<Language, readonly string[]>;

export const STARTING_TASKS: Record<string, Tasks> = {
  orlu: {
    en: ["Tell me which desk should take this on, and why.", "Introduce the team and what each desk does best.", "Turn my notes in this folder into a short plan of what to ask which desk."],
    es: ["Dime qué mesa debería encargarse de esto y por qué.", "Preséntame al equipo y lo que mejor hace cada mesa.", "Convierte mis notas de esta carpeta en un plan breve de qué pedir a cada mesa."],
  },
  "chief-of-staff": {
    en: ["Turn this week's notes into to-dos, decisions and a note to the team.", "List the open decisions in these files and who owns each.", "Draft a short update for the team from what changed this week."],
    es: ["Convierte las notas de esta semana en tareas, decisiones y una nota para el equipo.", "Enumera las decisiones abiertas de estos archivos y quién se encarga de cada una.", "Redacta una actualización breve para el equipo con lo que cambió esta semana."],
  },
  research: {
    en: ["Summarise what the documents in this folder actually show, with sources.", "Compare the two strongest arguments in these notes and where each is weak.", "List the open questions these files leave unanswered."],
    es: ["Resume lo que de verdad muestran los documentos de esta carpeta, con fuentes.", "Compara los dos argumentos más sólidos de estas notas y dónde flojea cada uno.", "Enumera las preguntas abiertas que dejan sin responder estos archivos."],
  },
  brand: {
    en: ["Check this draft against our voice and suggest changes.", "Write three taglines that sound like us.", "List the words and phrases our writing uses that do not sound like us."],
    es: ["Revisa este borrador frente a nuestra voz y sugiere cambios.", "Escribe tres lemas que suenen a nosotros.", "Enumera las palabras y frases de nuestros textos que no suenan a nosotros."],
  },
  writing: {
    en: ["Draft a first version of this piece in my voice.", "Tighten this draft to half its length without losing the point.", "Suggest three titles and an opening line for this piece."],
    es: ["Redacta una primera versión de este texto con mi voz.", "Reduce este borrador a la mitad sin perder la idea.", "Sugiere tres títulos y una primera frase para este texto."],
  },
  travel: {
    en: ["Plan a three-day trip with the notes in this folder.", "Put the bookings in these files into one itinerary.", "List what I still need to book for this trip."],
    es: ["Planifica un viaje de tres días con las notas de esta carpeta.", "Reúne las reservas de estos archivos en un solo itinerario.", "Enumera lo que aún me falta reservar para este viaje."],
  },
  finance: {
    en: ["Summarise this month's spend by category from these files.", "Check these invoices against the deals they belong to.", "List the payments that are due in the next two weeks."],
    es: ["Resume el gasto de este mes por categoría a partir de estos archivos.", "Comprueba estas facturas frente a los acuerdos a los que pertenecen.", "Enumera los pagos que vencen en las próximas dos semanas."],
  },
  operations: {
    en: ["Find the operating rules hidden in these process notes.", "Write a checklist for the process described in this folder.", "List the steps in these notes that nobody owns."],
    es: ["Encuentra las reglas de funcionamiento ocultas en estas notas de procesos.", "Escribe una lista de comprobación del proceso que describe esta carpeta.", "Enumera los pasos de estas notas que no tienen responsable."],
  },
  sales: {
    en: ["Prepare me for my next call with this client.", "Draft a follow-up to the last meeting in these notes.", "List the deals that have gone quiet and a next step for each."],
    es: ["Prepárame para mi próxima llamada con este cliente.", "Redacta un seguimiento de la última reunión de estas notas.", "Enumera los acuerdos que se han quedado parados y un siguiente paso para cada uno."],
  },
  marketing: {
    en: ["Draft next week's posts from the ideas in this folder.", "Turn this article into a short newsletter.", "Suggest five campaign ideas for our next launch."],
    es: ["Redacta las publicaciones de la semana que viene con las ideas de esta carpeta.", "Convierte este artículo en un boletín breve.", "Sugiere cinco ideas de campaña para nuestro próximo lanzamiento."],
  },
  legal: {
    en: ["Summarise the obligations in this contract.", "List the clauses in this agreement that need a closer look.", "Compare these two versions of the contract and say what changed."],
    es: ["Resume las obligaciones de este contrato.", "Enumera las cláusulas de este acuerdo que merecen una revisión.", "Compara estas dos versiones del contrato y di qué cambió."],
  },
  engineering: {
    en: ["Find the cause of the failing test and fix it.", "Add a README that explains how to build and run this project.", "Review the last change for bugs and missing tests."],
    es: ["Encuentra la causa de la prueba que falla y corrígela.", "Añade un README que explique cómo compilar y ejecutar este proyecto.", "Revisa el último cambio en busca de errores y pruebas que falten."],
  },
  social: {
    en: ["List the partners in these notes we have not contacted in a month.", "Draft a thank-you note to our community for this month.", "Suggest three partnership ideas from these files."],
    es: ["Enumera los socios de estas notas con los que no hablamos desde hace un mes.", "Redacta una nota de agradecimiento a nuestra comunidad por este mes.", "Sugiere tres ideas de alianza a partir de estos archivos."],
  },
  data: {
    en: ["Summarise the trends in the spreadsheet in this folder.", "Check this report's numbers against its sources.", "Suggest the three charts that would explain this data best."],
    es: ["Resume las tendencias de la hoja de cálculo de esta carpeta.", "Comprueba las cifras de este informe frente a sus fuentes.", "Sugiere los tres gráficos que mejor explicarían estos datos."],
  },
  people: {
    en: ["Draft an onboarding plan for a new teammate's first week.", "Write a job description from these notes.", "List the open questions in these interview notes."],
    es: ["Redacta un plan de incorporación para la primera semana de una persona nueva.", "Escribe una descripción del puesto a partir de estas notas.", "Enumera las preguntas abiertas de estas notas de entrevista."],
  },
  support: {
    en: ["Draft replies to the open questions in these tickets.", "Turn these answers into a help article.", "List the issues customers raise most in these notes."],
    es: ["Redacta respuestas a las preguntas abiertas de estas incidencias.", "Convierte estas respuestas en un artículo de ayuda.", "Enumera los problemas que más plantean los clientes en estas notas."],
  },
  "daily-journal": {
    en: ["Summarise what I wrote this week in a few lines.", "Find what kept coming up in my entries.", "Suggest one question to write about tonight."],
    es: ["Resume en pocas líneas lo que escribí esta semana.", "Encuentra lo que se repite en mis entradas.", "Sugiere una pregunta sobre la que escribir esta noche."],
  },
  health: {
    en: ["Summarise my sleep and exercise notes from this week.", "Suggest one small habit to try next week.", "List what seems to help my energy, from these notes."],
    es: ["Resume mis notas de sueño y ejercicio de esta semana.", "Sugiere un hábito pequeño para probar la semana que viene.", "Enumera lo que parece ayudar a mi energía, según estas notas."],
  },
  coaching: {
    en: ["Help me choose the next step on the decision in these notes.", "Point out the pattern in how I describe my week.", "Ask me three questions that would help me decide."],
    es: ["Ayúdame a elegir el siguiente paso en la decisión de estas notas.", "Señálame el patrón en cómo describo mi semana.", "Hazme tres preguntas que me ayuden a decidir."],
  },
  patterns: {
    en: ["Show the patterns across my last month of notes.", "List the days that went well and what they had in common.", "Find what I keep putting off."],
    es: ["Muestra los patrones de mis notas del último mes.", "Enumera los días que fueron bien y lo que tenían en común.", "Encuentra lo que sigo aplazando."],
  },
  insights: {
    en: ["Draw three insights from what these files say about my work.", "Say what changed in my priorities this month.", "List the ideas in these notes worth coming back to."],
    es: ["Saca tres conclusiones de lo que dicen estos archivos sobre mi trabajo.", "Di qué cambió en mis prioridades este mes.", "Enumera las ideas de estas notas a las que merece la pena volver."],
  },
  rise: {
    en: ["Tell me the three things that matter most today.", "Turn yesterday's notes into a plan for this morning.", "List what I promised someone and have not done yet."],
    es: ["Dime las tres cosas que más importan hoy.", "Convierte las notas de ayer en un plan para esta mañana.", "Enumera lo que prometí a alguien y aún no he hecho."],
  },
  plan: {
    en: ["Lay out my week from the notes in this folder.", "Find time in the week for the work I keep postponing.", "List what has to happen before Friday."],
    es: ["Organiza mi semana con las notas de esta carpeta.", "Busca tiempo en la semana para el trabajo que sigo aplazando.", "Enumera lo que tiene que pasar antes del viernes."],
  },
};

export function startingTasksOf(slug: string, language: Language): readonly string[] {
  return STARTING_TASKS[slug]?.[language] ?? [];
}
