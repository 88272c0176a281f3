import { defineTexts } from "../../i18n/locale";

export const footprintTexts = defineTexts(
  {
    title: "Storage and memory",
    appData: (used: string, cap: string) => `Velmoria's data on this computer: ${used} of ${cap}.`,
    cache: (used: string, cap: string) => `Cache: ${used} of ${cap}. Velmoria can make these files again whenever it needs them.`,
    agentCache: (used: string, cap: string) => `Agents' build caches: ${used} of ${cap}.`,
    freeDisk: (free: string) => `${free} free on this disk.`,
    freeDiskUnknown: "How much space is free on this disk could not be read.",
    appDataWarn: "Velmoria's data is nearly at its limit. Clear the cache, or remove folders and workspaces you no longer use.",
    appDataOver: "Velmoria's data is over its limit: new cached files are refused until space is freed. Clear the cache to free some now.",
    cacheWarn: "The cache is nearly full; older cached files are removed first.",
    cacheOver: "The cache is full. Clear it to make room.",
    cloudSync: (service: string) => `Velmoria's data folder is inside a folder that ${service} syncs. Keeping it there can slow Velmoria down and copy private data to that service.`,
    clear: "Clear the cache",
    clearing: "Clearing…",
    cleared: (freed: string) => `Cache cleared. ${freed} freed.`,
    toolServers: (count: number, used: string, budget: string) =>
      count === 0
        ? `No tool servers are running (memory budget ${budget}).`
        : `${count === 1 ? "1 tool server uses" : `${count} tool servers use`} ${used} of memory, of a budget of ${budget}.`,
    toolServersWarn: "Tool servers are close to their memory budget. Stop the ones you are not using on Connect.",
    toolServersOver: "Tool servers are over their memory budget. Stop the ones you are not using on Connect.",
    orphans: (count: number) => (count === 1 ? "1 tool server was left running by an earlier session." : `${count} tool servers were left running by earlier sessions.`),
    failed: "Velmoria could not measure its storage. Try again in a moment.",
    clearFailed: "The cache could not be cleared. Close other Velmoria windows and try again.",
  },
  {
    title: "Almacenamiento y memoria",
    appData: (used: string, cap: string) => `Datos de Velmoria en este equipo: ${used} de ${cap}.`,
    cache: (used: string, cap: string) => `Caché: ${used} de ${cap}. Velmoria puede volver a crear estos archivos cuando los necesite.`,
    agentCache: (used: string, cap: string) => `Cachés de compilación de los agentes: ${used} de ${cap}.`,
    freeDisk: (free: string) => `${free} libres en este disco.`,
    freeDiskUnknown: "No se pudo leer cuánto espacio queda libre en este disco.",
    appDataWarn: "Los datos de Velmoria están cerca de su límite. Vacía la caché o quita carpetas y espacios que ya no uses.",
    appDataOver: "Los datos de Velmoria superan su límite: no se guardan más archivos en caché hasta liberar espacio. Vacía la caché para liberar algo ahora.",
    cacheWarn: "La caché está casi llena; primero se quitan los archivos más antiguos.",
    cacheOver: "La caché está llena. Vacíala para hacer sitio.",
    cloudSync: (service: string) => `La carpeta de datos de Velmoria está dentro de una carpeta que sincroniza ${service}. Dejarla ahí puede ralentizar Velmoria y copiar datos privados a ese servicio.`,
    clear: "Vaciar la caché",
    clearing: "Vaciando…",
    cleared: (freed: string) => `Caché vaciada. Se liberaron ${freed}.`,
    toolServers: (count: number, used: string, budget: string) =>
      count === 0
        ? `No hay servidores de herramientas en marcha (presupuesto de memoria ${budget}).`
        : `${count === 1 ? "1 servidor de herramientas usa" : `${count} servidores de herramientas usan`} ${used} de memoria, de un presupuesto de ${budget}.`,
    toolServersWarn: "Los servidores de herramientas están cerca de su presupuesto de memoria. Detén en Conectar los que no uses.",
    toolServersOver: "Los servidores de herramientas superan su presupuesto de memoria. Detén en Conectar los que no uses.",
    orphans: (count: number) => (count === 1 ? "Una sesión anterior dejó en marcha 1 servidor de herramientas." : `Sesiones anteriores dejaron en marcha ${count} servidores de herramientas.`),
    failed: "Velmoria no pudo medir su almacenamiento. Prueba de nuevo en un momento.",
    clearFailed: "No se pudo vaciar la caché. Cierra otras ventanas de Velmoria y prueba otra vez.",
  },
);
