import { defineTexts } from "../i18n/locale";

// The sentences a failure becomes, each saying what to do next. The back end's own words stay in
// the collapsed details for support.
export const failureTexts = defineTexts(
  {
    unlock: "Your private workspace is locked. Unlock it with your password in Settings → Workspaces and recovery, then try again.",
    signIn: "You are signed out of your private workspace. Sign in again in Settings → Workspaces and recovery, then try again.",
    recoverKey: "Your private workspace needs its recovery key. Enter it in Settings → Workspaces and recovery, then try again.",
    accessEnded: "Your access to this workspace has ended. Ask its owner to invite you again.",
    accessUnknown: "Your access to your private workspace could not be checked. Try again in a moment.",
    reconnect: "This workspace needs to be connected again. Reconnect it from the workspace menu, then try again.",
    signInMissing: "This workspace's sign-in is missing on this computer. Reconnect it from the workspace menu.",
    refused: "The service refused this request. Check that you still have access, then try again.",
    unreachable: "Velmoria could not reach your workspace's service. Check your connection, then try again.",
    tooSlow: "Your workspace's service is answering more slowly than usual, so part of this page did not arrive in time. Nothing is lost: try again in a moment.",
    noFreeConnection:
      "Velmoria was busy with many other calls, so this one waited for a free connection until its time ran out. Nothing is lost: try again in a moment.",
    turnedAway:
      "Velmoria was busy with many other calls, so this one was not sent. Nothing is lost: try again in a moment.",
    serviceDown: "Velmoria's service is having trouble right now. Try again in a few minutes.",
    toolServerStart: "The tool server's program could not be started. Check its command in Connect → Tool servers.",
    toolServerMissing: (program: string) =>
      `The program ${program} was not found on this computer. Install it, or check the server's command in Connect → Tool servers.`,
    toolServerNotAllowed: (program: string) =>
      `The program ${program} is on this computer but may not be run. Make sure it is a program you can start, or change the server's command in Connect → Tool servers.`,
    toolServerExited:
      "The tool server's program stopped before it answered. Check its command and its arguments, then try again; the details below show what Velmoria saw.",
    toolServerSilent: "The tool server did not answer in time. Try again; if it keeps happening, restart it in Connect.",
    toolServer: "The tool server could not do this. Restart it in Connect → Tool servers, then try again.",
    apiKeyMissing: (provider: string) => `This needs your ${provider} key. Add it in Settings → Models, keys and agents, then try again.`,
    fileTrouble: "A file on this computer could not be read or written. Check the disk has room, then try again.",
    deliveryUnknown: "It is not known whether this was delivered. Check before sending it again.",
    draftPersonalOnly:
      "Drafts on your Claude subscription are written only in your private workspace. Client writing uses the hosted API-key path.",
    draftNotInMaster: "Drafts are written in your personal or writing workspace. Open Writing from one of them and try again.",
    generic: "Something went wrong. Try again; if it keeps happening, the details help support.",
    details: "Details",
  },
  {
    unlock: "Tu espacio privado está bloqueado. Desbloquéalo con tu contraseña en Ajustes → Espacios y recuperación y vuelve a intentarlo.",
    signIn: "Cerraste sesión en tu espacio privado. Vuelve a iniciar sesión en Ajustes → Espacios y recuperación y vuelve a intentarlo.",
    recoverKey: "Tu espacio privado necesita su clave de recuperación. Escríbela en Ajustes → Espacios y recuperación y vuelve a intentarlo.",
    accessEnded: "Tu acceso a este espacio de trabajo terminó. Pide a quien lo administra que te invite de nuevo.",
    accessUnknown: "No se pudo comprobar tu acceso a tu espacio privado. Vuelve a intentarlo en un momento.",
    reconnect: "Hay que volver a conectar este espacio de trabajo. Reconéctalo desde el menú de espacios y vuelve a intentarlo.",
    signInMissing: "Falta el inicio de sesión de este espacio en este equipo. Reconéctalo desde el menú de espacios.",
    refused: "El servicio rechazó esta petición. Comprueba que sigues teniendo acceso y vuelve a intentarlo.",
    unreachable: "Velmoria no pudo contactar con el servicio de tu espacio de trabajo. Comprueba tu conexión y vuelve a intentarlo.",
    tooSlow: "El servicio de tu espacio responde más despacio de lo habitual, así que parte de esta página no llegó a tiempo. No se ha perdido nada: vuelve a intentarlo en un momento.",
    noFreeConnection:
      "Velmoria estaba ocupada con muchas otras llamadas, así que esta esperó una conexión libre hasta que se le acabó el tiempo. No se ha perdido nada: vuelve a intentarlo en un momento.",
    turnedAway:
      "Velmoria estaba ocupada con muchas otras llamadas, así que esta no se envió. No se ha perdido nada: vuelve a intentarlo en un momento.",
    serviceDown: "El servicio de Velmoria tiene problemas ahora mismo. Vuelve a intentarlo en unos minutos.",
    toolServerStart: "No se pudo iniciar el programa del servidor de herramientas. Revisa su comando en Conectar → Servidores de herramientas.",
    toolServerMissing: (program: string) =>
      `El programa ${program} no está en este equipo. Instálalo o revisa el comando del servidor en Conectar → Servidores de herramientas.`,
    toolServerNotAllowed: (program: string) =>
      `El programa ${program} está en este equipo, pero no se puede ejecutar. Comprueba que sea un programa que puedas iniciar o cambia el comando del servidor en Conectar → Servidores de herramientas.`,
    toolServerExited:
      "El programa del servidor de herramientas se detuvo antes de responder. Revisa su comando y sus argumentos y vuelve a intentarlo; los detalles de abajo muestran lo que vio Velmoria.",
    toolServerSilent: "El servidor de herramientas no respondió a tiempo. Vuelve a intentarlo; si sigue pasando, reinícialo en Conectar.",
    toolServer: "El servidor de herramientas no pudo hacerlo. Reinícialo en Conectar → Servidores de herramientas y vuelve a intentarlo.",
    apiKeyMissing: (provider: string) => `Esto necesita tu clave de ${provider}. Añádela en Ajustes → Modelos, claves y agentes y vuelve a intentarlo.`,
    fileTrouble: "No se pudo leer ni escribir un archivo en este equipo. Comprueba que el disco tiene espacio y vuelve a intentarlo.",
    deliveryUnknown: "No se sabe si esto se entregó. Compruébalo antes de volver a enviarlo.",
    draftPersonalOnly:
      "Los borradores con tu suscripción de Claude se escriben solo en tu espacio privado. La escritura para clientes usa la vía de la API alojada.",
    draftNotInMaster: "Los borradores se escriben en tu espacio privado o de escritura. Abre Escritura desde uno de ellos y vuelve a intentarlo.",
    generic: "Algo salió mal. Vuelve a intentarlo; si sigue pasando, los detalles ayudan al soporte.",
    details: "Detalles",
  },
);
