// The Spanish of every refusal the back end words for a person, keyed by its English as the back end
// writes it. "{}" marks a value the back end puts in; the Spanish takes the values in the same order.
// A back-end refusal that reads as a sentence needs a row here: backend-sentences.test.ts reads the C++
// sources and fails when one lacks it.
export const backendSentences: Readonly<Record<string, string>> = {
  "The model answered twice in a form the agent could not act on, so the run stopped there and nothing more ran. Try again, or choose another model for this desk.":
    "El modelo respondió dos veces de una forma con la que el agente no podía actuar, así que la ejecución se detuvo ahí y no se hizo nada más. Vuelve a intentarlo o elige otro modelo para esta mesa.",
  "I could not run the `{}` tool, so I have no results to report. Nothing was searched and nothing was found — this is not an empty answer from your brain. Please try again.":
    "No pude ejecutar la herramienta «{}», así que no tengo resultados que darte. No se buscó ni se encontró nada: no es una respuesta vacía de tu cerebro. Vuelve a intentarlo.",
  "The model's answer was cut off at its length limit before it was finished, so it was not taken as the answer and nothing more ran. Try again and ask for a shorter answer or a smaller step, or choose a model with a larger output limit for this desk.":
    "La respuesta del modelo se cortó en su límite de longitud antes de terminar, así que no se tomó como respuesta y no se hizo nada más. Vuelve a intentarlo y pide una respuesta más corta o un paso más pequeño, o elige para esta mesa un modelo con un límite de salida mayor.",
  "server name mixes letters of scripts that pass for each other (such as Latin and Cyrillic) in one word; type it in one script":
    "el nombre del servidor mezcla en una palabra letras de escrituras que se confunden entre sí (como la latina y la cirílica); escríbelo con una sola",
  "This name reads the same as the server {} already registered on this computer, so nothing was changed; choose a name that reads differently.":
    "Este nombre se lee igual que el servidor {} ya registrado en este equipo, así que no se cambió nada; elige un nombre que se lea distinto.",
  "Your personal brain needs to reconnect before it can use a machine subscription on this computer. Reconnect it, then try again.":
    "Tu cerebro personal tiene que volver a conectarse antes de poder usar una suscripción de este equipo. Vuelve a conectarlo e inténtalo de nuevo.",
  "The AI accounts linked on this computer belong to a different sign-in. Sign in as the person who linked them to use them.":
    "Las cuentas de IA vinculadas en este equipo pertenecen a otro inicio de sesión. Inicia sesión como la persona que las vinculó para usarlas.",
  "Velmoria could not read its linked-accounts file on this computer. Try again; if it keeps happening, report it from Settings.":
    "Velmoria no pudo leer su archivo de cuentas vinculadas en este equipo. Vuelve a intentarlo; si sigue pasando, avísanos desde Ajustes.",
  "This AI account changed or is no longer granted to this workspace. Choose a linked account in Connect and try again.":
    "Esta cuenta de IA cambió o ya no está concedida a este espacio. Elige una cuenta vinculada en Conectar y vuelve a intentarlo.",
  "Your Codex CLI is out of date, so OpenAI refused the model it was given. Update it by running: npm install -g @openai/codex@latest":
    "Tu Codex CLI está desactualizado, así que OpenAI rechazó el modelo que se le dio. Actualízalo ejecutando: npm install -g @openai/codex@latest",
  "Velmoria could not confirm that the Codex account this run used is on a ChatGPT plan, so your work was not sent to it.":
    "Velmoria no pudo confirmar que la cuenta de Codex que usó esta ejecución tenga un plan de ChatGPT, así que tu trabajo no se le envió.",
  "The Codex account this run used is not signed in, so your work was not sent to it.":
    "La cuenta de Codex que usó esta ejecución no tiene la sesión iniciada, así que tu trabajo no se le envió.",
  "No Claude Max account on this computer is granted to this workspace. Link one in Connect, or choose its workspaces in Master.":
    "Ninguna cuenta de Claude Max de este equipo está concedida a este espacio. Vincula una en Conectar o elige sus espacios en Maestro.",
  "The injection scan on your Claude Max failed: {}":
    "El análisis de inyecciones en tu Claude Max falló: {}",
  "undo was not run because it could not be recorded: {}":
    "no se deshizo porque no se pudo registrar: {}",
  "refused symlinked directory":
    "se rechazó una carpeta que es un enlace simbólico",
  "refused path outside workspace":
    "se rechazó una ruta fuera del espacio de trabajo",
  "refused non-regular file":
    "se rechazó algo que no es un archivo normal",
  "refused parent outside workspace":
    "se rechazó una carpeta superior fuera del espacio de trabajo",
  "home directory is unavailable":
    "la carpeta personal no está disponible",
  "its hash does not follow from the row before it (the row was changed, or a row before it was removed or moved)":
    "su huella no se deduce de la fila anterior (la fila se cambió, o se quitó o movió una fila anterior)",
  "its hash is not the {} the head anchor records for row {} (rows at the end were replaced)":
    "su huella no es la {} que el ancla registra para la fila {} (se sustituyeron filas del final)",
  "{}: the brain this card was reconnecting is no longer active, and your account's live brains could not be listed to find the right one ({}). Sign in from the door to load your brain.":
    "{}: el cerebro que esta tarjeta estaba reconectando ya no está activo, y no se pudieron listar los cerebros activos de tu cuenta para encontrar el correcto ({}). Inicia sesión desde la entrada para cargar tu cerebro.",
  "{}: the brain this card was reconnecting is no longer active for your account. Your data was not touched — sign in from the door and your live brain will load.":
    "{}: el cerebro que esta tarjeta estaba reconectando ya no está activo para tu cuenta. Tus datos no se tocaron: inicia sesión desde la entrada y se cargará tu cerebro activo.",
  "{}: the brain this card was reconnecting is no longer active. Your live brain needs its own key, which is not cached on this computer — sign in from the door to set it up again.":
    "{}: el cerebro que esta tarjeta estaba reconectando ya no está activo. Tu cerebro activo necesita su propia clave, que no está guardada en este equipo: inicia sesión desde la entrada para configurarla de nuevo.",
  "Velmoria could not save to this computer because the disk is full. Free some space and try again.":
    "Velmoria no pudo guardar en este equipo porque el disco está lleno. Libera espacio e inténtalo de nuevo.",
  "Velmoria could not save to this computer because the folder is read-only. Make the folder writable and try again.":
    "Velmoria no pudo guardar en este equipo porque la carpeta es de solo lectura. Permite escribir en la carpeta e inténtalo de nuevo.",
  "Velmoria could not save to this computer because it is not allowed to write to the folder. Check the folder's permissions and try again.":
    "Velmoria no pudo guardar en este equipo porque no tiene permiso para escribir en la carpeta. Revisa los permisos de la carpeta e inténtalo de nuevo.",
  "Velmoria could not read a file on this computer because it is not allowed to open it. Check the folder's permissions and try again.":
    "Velmoria no pudo leer un archivo de este equipo porque no tiene permiso para abrirlo. Revisa los permisos de la carpeta e inténtalo de nuevo.",
  "Velmoria could not save to this computer because the disk reported an error. Check the disk and try again.":
    "Velmoria no pudo guardar en este equipo porque el disco informó de un error. Revisa el disco e inténtalo de nuevo.",
  "Velmoria could not read a file on this computer because the disk reported an error. Check the disk and try again.":
    "Velmoria no pudo leer un archivo de este equipo porque el disco informó de un error. Revisa el disco e inténtalo de nuevo.",
  "invalid scope id":
    "el identificador del espacio no es válido",
  "{} resolves outside {}: refusing to use it as a workspace":
    "{} queda fuera de {}: no se usará como espacio de trabajo",
  "{} is a symbolic link: refusing to use it as a workspace":
    "{} es un enlace simbólico: no se usará como espacio de trabajo",
  "git reported a folder position with a non-plain component ({:?}): refusing to use it as a workspace":
    "git indicó una ubicación de carpeta con una parte no simple ({}): no se usará como espacio de trabajo",
  "resolving {}: {}":
    "al resolver {}: {}",
  "{}: refusing to release {}":
    "{}: no se liberará {}",
  "workspace listing audit failed: {}":
    "falló la auditoría del listado del espacio de trabajo: {}",
  "this machine has no app data folder":
    "este equipo no tiene carpeta de datos de la aplicación",
  "could not reveal the log file: {}":
    "no se pudo mostrar el archivo de registro: {}",
  "path resolution: {}":
    "resolución de la ruta: {}",
  "pause duration must be {}-{} seconds (1 minute to 7 days)":
    "la pausa debe durar entre {} y {} segundos (de 1 minuto a 7 días)",
  "pause reason is required (it is recorded in the tamper-evident audit row)":
    "hace falta un motivo para la pausa (se guarda en la fila de auditoría a prueba de manipulaciones)",
  "pause reason must be {} characters or fewer":
    "el motivo de la pausa debe tener {} caracteres o menos",
  "pause reason must not contain control characters or text-direction marks; write it as plain text":
    "el motivo de la pausa no puede llevar caracteres de control ni marcas de dirección del texto; escríbelo como texto normal",
  "The audit log cannot be checked: it was sealed with a key kept in the keyring, and that key is missing or damaged. Restore the keyring from a backup if you have one, then check the audit log again.":
    "No se puede comprobar el registro de auditoría: se selló con una clave guardada en el llavero, y esa clave falta o está dañada. Restaura el llavero desde una copia de seguridad si la tienes y vuelve a comprobar el registro de auditoría.",
  "unusable destination: the chosen place is not a file on this computer":
    "destino no utilizable: el lugar elegido no es un archivo de este equipo",
  "The audit log cannot be checked while the keyring is locked or unavailable. Unlock the keyring, then check the audit log again.":
    "No se puede comprobar el registro de auditoría mientras el llavero está bloqueado o no disponible. Desbloquea el llavero y vuelve a comprobar el registro de auditoría.",
  "The audit log is missing: it held rows before, and its file is no longer in {}. Restore audit.db there from a backup, then check it again.":
    "Falta el registro de auditoría: antes tenía filas y su archivo ya no está en {}. Restaura audit.db ahí desde una copia de seguridad y vuelve a comprobarlo.",
  "admin access required for audit log":
    "hace falta acceso de administrador para el registro de auditoría",
  "tenant not found":
    "no se encontró el espacio de trabajo",
  "malformed audit-log response: {}":
    "respuesta del registro de auditoría mal formada: {}",
  "boot session restore did not complete in time":
    "la sesión no se restauró a tiempo al iniciar",
  "home meetings call failed: {}":
    "falló la llamada de reuniones de Inicio: {}",
  "home meetings returned {}: {}":
    "las reuniones de Inicio respondieron {}: {}",
  "home meetings read failed: {}":
    "falló la lectura de reuniones de Inicio: {}",
  "home meetings parse failed: {}":
    "no se pudieron interpretar las reuniones de Inicio: {}",
  "home meetings contract identity mismatch":
    "las reuniones de Inicio no coinciden con la identidad del contrato",
  "builder-session response failed its atomic contract":
    "la respuesta de la sesión de construcción no cumplió su contrato",
  "certification returned an incomplete response":
    "la certificación devolvió una respuesta incompleta",
  "enrollment returned an incomplete response":
    "la inscripción devolvió una respuesta incompleta",
  "enrollment returned a different certification":
    "la inscripción devolvió otra certificación",
  "decision is empty":
    "la decisión está vacía",
  "admin access required for chief of staff":
    "hace falta acceso de administrador para el jefe de gabinete",
  "chief of staff unavailable: {}":
    "el jefe de gabinete no está disponible: {}",
  "not authorized to write a decision for this tenant":
    "no tienes permiso para escribir una decisión en este espacio de trabajo",
  "decision rejected: {}":
    "decisión rechazada: {}",
  "Claude account grants are not initialized":
    "los permisos de las cuentas de Claude no están preparados",
  "Claude account grant revision is not initialized":
    "la revisión de permisos de las cuentas de Claude no está preparada",
  "the account operation could not finish on the background worker: the worker stopped before answering":
    "la operación de la cuenta no pudo terminar en segundo plano: el proceso se detuvo antes de responder",
  "Velmoria could not safely stop this sign-in. It remains visible so you can click Cancel to retry: {}":
    "Velmoria no pudo detener este inicio de sesión con seguridad. Sigue visible para que pulses Cancelar y lo intentes de nuevo: {}",
  "Velmoria stopped the sign-in but could not verify that its Claude Code slot is signed out. The sign-in remains visible so you can click Cancel to retry: {}":
    "Velmoria detuvo el inicio de sesión, pero no pudo comprobar que su espacio de Claude Code tenga la sesión cerrada. Sigue visible para que pulses Cancelar y lo intentes de nuevo: {}",
  "this sign-in is already in progress; finish or cancel it first":
    "este inicio de sesión ya está en curso; termínalo o cancélalo primero",
  "Wait for the current account change to finish before starting a sign-in.":
    "Espera a que termine el cambio de cuenta en curso antes de iniciar sesión.",
  "Finish or cancel the current Claude sign-in before starting another.":
    "Termina o cancela el inicio de sesión de Claude en curso antes de empezar otro.",
  "Finish the current account change before starting another.":
    "Termina el cambio de cuenta en curso antes de empezar otro.",
  "this sign-in is still preparing; retry in a moment":
    "este inicio de sesión aún se está preparando; vuelve a intentarlo en un momento",
  "this sign-in is already completing and cannot be canceled":
    "este inicio de sesión ya se está completando y no se puede cancelar",
  "the 'claude' CLI was not detected on this system; install Claude Code first":
    "no se detectó la herramienta 'claude' en este equipo; instala Claude Code primero",
  "the account operation could not finish on the background worker: ":
    "la operación de la cuenta no pudo terminar en segundo plano: ",
  "the default (~/.claude) login cannot be removed here":
    "el inicio de sesión predeterminado (~/.claude) no se puede quitar aquí",
  "no account with id '{}'":
    "no hay ninguna cuenta con el identificador '{}'",
  "Claude Code could not verify this account as signed out. The account was kept in Connect so you can retry Remove: {}":
    "Claude Code no pudo comprobar que esta cuenta tenga la sesión cerrada. La cuenta se mantuvo en Conectar para que vuelvas a intentar Quitar: {}",
  "account '{}' changed while its sign-out was being verified; refresh Connect":
    "la cuenta '{}' cambió mientras se comprobaba su cierre de sesión; actualiza Conectar",
  "The account was removed, but Velmoria could not clear its old routing health: {}. Refresh Connect before re-adding the same label.":
    "La cuenta se quitó, pero Velmoria no pudo borrar su estado de enrutamiento anterior: {}. Actualiza Conectar antes de volver a añadir la misma etiqueta.",
  "Claude Code status was verified, but Velmoria could not update routing health: {}. Refresh the account to retry.":
    "Se comprobó el estado de Claude Code, pero Velmoria no pudo actualizar el estado de enrutamiento: {}. Actualiza la cuenta para volver a intentarlo.",
  "label '{}' has no letters or digits; pick a label with some":
    "la etiqueta '{}' no tiene letras ni números; elige una que los tenga",
  "An account slot named '{}' already exists. Use Re-authenticate, remove it, or choose another label.":
    "Ya existe un espacio de cuenta llamado '{}'. Usa Volver a autenticar, quítalo o elige otra etiqueta.",
  "could not create account slot dir: {}":
    "no se pudo crear la carpeta del espacio de cuenta: {}",
  "could not open account slot dir: {}":
    "no se pudo abrir la carpeta del espacio de cuenta: {}",
  "The sign-in state changed while Connect was checking it. Try again.":
    "El estado del inicio de sesión cambió mientras Conectar lo comprobaba. Vuelve a intentarlo.",
  "the {} CLI was not detected on this system; install it first":
    "no se detectó la herramienta {} en este equipo; instálala primero",
  "could not start {} sign-in: {}":
    "no se pudo iniciar la sesión de {}: {}",
  "this account slot is still signed in and its stored session at {} could not be cleared ({}). Remove the slot or sign out in {} first.":
    "este espacio de cuenta sigue con la sesión iniciada y no se pudo borrar su sesión guardada en {} ({}). Quita el espacio o cierra la sesión en {} primero.",
  "this account slot is still signed in after {} was asked to clear it. Remove the existing slot, or sign out in {} and retry.":
    "este espacio de cuenta sigue con la sesión iniciada después de pedir a {} que la borrara. Quita el espacio existente o cierra la sesión en {} y vuelve a intentarlo.",
  "the signed-out state of this account slot could not be verified ({}). No sign-in was started.":
    "no se pudo comprobar que este espacio de cuenta tenga la sesión cerrada ({}). No se inició ninguna sesión.",
  "An account slot named '{}' already exists. Remove it or choose another label.":
    "Ya existe un espacio de cuenta llamado '{}'. Quítalo o elige otra etiqueta.",
  "the sign-in state of this account could not be verified ({}). No routing health was changed.":
    "no se pudo comprobar el estado de sesión de esta cuenta ({}). No se cambió el estado de enrutamiento.",
  "Status was verified, but Velmoria could not update routing health: {}. Refresh the account to retry.":
    "Se comprobó el estado, pero Velmoria no pudo actualizar el estado de enrutamiento: {}. Actualiza la cuenta para volver a intentarlo.",
  "a label cannot be empty":
    "la etiqueta no puede quedar vacía",
  "{} account grants are not initialized":
    "los permisos de las cuentas de {} no están preparados",
  "{} account grant revision is not initialized":
    "la revisión de permisos de las cuentas de {} no está preparada",
  "keychain access failed":
    "falló el acceso al llavero",
  "active tenant {}":
    "espacio de trabajo activo {}",
  "connected document query is invalid or too long":
    "la búsqueda de documentos conectados no es válida o es demasiado larga",
  "invalid connected document source":
    "el origen del documento conectado no es válido",
  "invalid connected document kind":
    "el tipo de documento conectado no es válido",
  "connected document limit must be between 1 and {}":
    "el límite de documentos conectados debe estar entre 1 y {}",
  "connected document offset must not exceed {}":
    "la posición de documentos conectados no puede pasar de {}",
  "connected document lookup must contain between 1 and {}":
    "la consulta de documentos conectados debe incluir entre 1 y {}",
  "connected documents response exceeded the safe size limit":
    "la respuesta de documentos conectados superó el tamaño seguro",
  "connected documents response read failed":
    "falló la lectura de la respuesta de documentos conectados",
  "connected documents response was not UTF-8":
    "la respuesta de documentos conectados no estaba en UTF-8",
  "connected documents lookup request exceeded the safe size limit":
    "la consulta de documentos conectados superó el tamaño seguro",
  "connected documents lookup returned an unrequested document":
    "la consulta de documentos conectados devolvió un documento que no se pidió",
  "connected document id is invalid":
    "el identificador del documento conectado no es válido",
  "connected documents catalog returned the wrong Workspace":
    "el catálogo de documentos conectados devolvió otro espacio de trabajo",
  "connected documents catalog returned a duplicate document":
    "el catálogo de documentos conectados devolvió un documento repetido",
  "connected document preview returned the wrong document":
    "la vista previa del documento conectado devolvió otro documento",
  "malformed oauth authorize response: {}":
    "respuesta de autorización OAuth mal formada: {}",
  "choose one or more unique Google read sources":
    "elige uno o más orígenes de lectura de Google, sin repetir",
  "GitHub accounts require a fine-grained token":
    "las cuentas de GitHub necesitan un token de permisos detallados",
  "malformed oauth status response: {}":
    "respuesta de estado OAuth mal formada: {}",
  "connected accounts are unavailable":
    "las cuentas conectadas no están disponibles",
  "connected accounts did not match the requested source":
    "las cuentas conectadas no coinciden con el origen pedido",
  "connected account rename is unavailable":
    "no se puede cambiar el nombre de la cuenta conectada ahora",
  "renamed account did not match the request":
    "la cuenta renombrada no coincide con lo pedido",
  "connected account removal is unavailable":
    "no se puede quitar la cuenta conectada ahora",
  "removed account did not match the request":
    "la cuenta quitada no coincide con lo pedido",
  "GitHub credential status is unavailable":
    "el estado de la credencial de GitHub no está disponible",
  "malformed connector request outcome: {}":
    "resultado de la solicitud del conector mal formado: {}",
  "malformed generation backends: {}":
    "servicios de generación mal formados: {}",
  "malformed Connect capability: {}":
    "capacidad de Conectar mal formada: {}",
  "malformed readiness response: {}":
    "respuesta de disponibilidad mal formada: {}",
  "a HubSpot private-app access token is required":
    "hace falta un token de acceso de aplicación privada de HubSpot",
  "HubSpot credential status is unavailable":
    "el estado de la credencial de HubSpot no está disponible",
  "a GitHub fine-grained token is required":
    "hace falta un token de permisos detallados de GitHub",
  "document source disconnect status is unavailable":
    "el estado de desconexión del origen de documentos no está disponible",
  "invalid workspace id":
    "el identificador del espacio de trabajo no es válido",
  "invalid connected account id":
    "el identificador de la cuenta conectada no es válido",
  "unsupported connected account source":
    "origen de cuenta conectada no admitido",
  "unsupported document source":
    "origen de documentos no admitido",
  "invalid account label":
    "la etiqueta de la cuenta no es válida",
  "an account label is required":
    "hace falta una etiqueta para la cuenta",
  "coaching notes unavailable (offline)":
    "las notas de coaching no están disponibles (sin conexión)",
  "coaching notes unavailable ({})":
    "las notas de coaching no están disponibles ({})",
  "coaching notes unreadable":
    "no se pueden leer las notas de coaching",
  "this workspace does not let you save coaching notes":
    "este espacio de trabajo no te deja guardar notas de coaching",
  "invalid tenant id":
    "el identificador del espacio de trabajo no es válido",
  "invalid activity request":
    "la solicitud de actividad no es válida",
  "Sales activation connection failed":
    "falló la conexión de activación de Ventas",
  "Sales activation returned {}":
    "la activación de Ventas respondió {}",
  "no deal has this id":
    "ningún trato tiene este identificador",
  "Activity connection failed":
    "falló la conexión de Actividad",
  "Activity response read failed":
    "falló la lectura de la respuesta de Actividad",
  "Activity response invalid":
    "la respuesta de Actividad no es válida",
  "malformed ingestion config response: {}":
    "respuesta de configuración de ingesta mal formada: {}",
  "invalid document sync run id":
    "el identificador de la sincronización de documentos no es válido",
  "document sync acknowledgement is unavailable":
    "la confirmación de la sincronización de documentos no está disponible",
  "document sync acknowledgement did not match the request":
    "la confirmación de la sincronización de documentos no coincide con lo pedido",
  "document sync status is unavailable":
    "el estado de la sincronización de documentos no está disponible",
  "document sync status did not match the request":
    "el estado de la sincronización de documentos no coincide con lo pedido",
  "malformed sync state response: {}":
    "la respuesta con el estado de la sincronización no se pudo leer: {}",
  "malformed sync response: {}":
    "la respuesta de la sincronización no se pudo leer: {}",
  "{} response malformed: {}":
    "la respuesta de {} no se pudo leer: {}",
  "document consent store is unavailable":
    "el registro de permisos de documentos no está disponible",
  "document scan worker failed: the worker was dropped":
    "falló el análisis de documentos: el proceso se perdió",
  "document search worker failed: the worker was dropped":
    "falló la búsqueda de documentos: el proceso se perdió",
  "document preview worker failed: the worker was dropped":
    "falló la vista previa del documento: el proceso se perdió",
  "the folder chooser is unavailable":
    "el selector de carpetas no está disponible",
  "invalid document folder grant":
    "el permiso de la carpeta de documentos no es válido",
  "not authorized for this scope":
    "no tienes permiso en este espacio",
  "Sign in to this workspace again to open finance.":
    "Vuelve a iniciar sesión en este espacio de trabajo para abrir Finanzas.",
  "Finance access was refused. Check your workspace access and finance setup.":
    "Se rechazó el acceso a Finanzas. Revisa tu acceso al espacio de trabajo y la configuración de Finanzas.",
  "This finance record or service could not be found.":
    "No se encontró este registro o servicio de Finanzas.",
  "This finance record changed. Refresh before trying again.":
    "Este registro de Finanzas cambió. Actualiza antes de volver a intentarlo.",
  "The finance request was refused. Check the required fields and linked evidence.":
    "Se rechazó la solicitud de Finanzas. Revisa los campos obligatorios y las pruebas vinculadas.",
  "Finance is busy. Wait a moment and try again.":
    "Finanzas está ocupado. Espera un momento y vuelve a intentarlo.",
  "Check the {} field.":
    "Revisa el campo {}.",
  "Choose a connected company workspace.":
    "Elige un espacio de trabajo de empresa conectado.",
  "This finance connection requires a verified company workspace. Personal finance uses a separate private connection.":
    "Esta conexión de Finanzas necesita un espacio de trabajo de empresa verificado. Las finanzas personales usan una conexión privada aparte.",
  "The finance service returned an unsafe response.":
    "El servicio de Finanzas devolvió una respuesta insegura.",
  "Finance could not connect. Check your connection and try again.":
    "Finanzas no pudo conectarse. Comprueba tu conexión y vuelve a intentarlo.",
  "The finance response could not be read. Try again.":
    "No se pudo leer la respuesta de Finanzas. Vuelve a intentarlo.",
  "The finance response is too large. Narrow the date range and try again.":
    "La respuesta de Finanzas es demasiado grande. Acorta el intervalo de fechas y vuelve a intentarlo.",
  "The saved workspace list could not be read.":
    "No se pudo leer la lista de espacios de trabajo guardada.",
  "Company business lines are not configured. Ask your workspace administrator to finish finance setup.":
    "Las líneas de negocio de la empresa no están configuradas. Pide a quien administra el espacio de trabajo que termine la configuración de Finanzas.",
  "Company business lines could not be verified. Check finance setup.":
    "No se pudieron verificar las líneas de negocio de la empresa. Revisa la configuración de Finanzas.",
  "Category confidence must be between 0 and 1.":
    "La confianza de la categoría debe estar entre 0 y 1.",
  "Choose a month in YYYY-MM format.":
    "Elige un mes con el formato AAAA-MM.",
  "Choose a valid business line.":
    "Elige una línea de negocio válida.",
  "Choose a saved decision and saved evidence before creating a stamp.":
    "Elige una decisión guardada y pruebas guardadas antes de crear un sello.",
  "The finance evidence stamp could not be verified.":
    "No se pudo verificar el sello de pruebas de Finanzas.",
  "{} call failed: {}":
    "falló la llamada de {}: {}",
  "{} returned {}: {}":
    "{} respondió {}: {}",
  "{} read failed: the reply is longer than allowed":
    "falló la lectura de {}: la respuesta es más larga de lo permitido",
  "{} read failed: stream did not contain valid UTF-8":
    "falló la lectura de {}: el contenido no era UTF-8 válido",
  "{} parse failed: {}":
    "no se pudo interpretar {}: {}",
  "device brief returned {}: {}":
    "el resumen del dispositivo respondió {}: {}",
  "device brief read failed: the reply is longer than allowed":
    "falló la lectura del resumen del dispositivo: la respuesta es más larga de lo permitido",
  "device brief read failed: stream did not contain valid UTF-8":
    "falló la lectura del resumen del dispositivo: el contenido no era UTF-8 válido",
  "device brief parse failed: {}":
    "no se pudo interpretar el resumen del dispositivo: {}",
  "device brief call failed: {}":
    "falló la llamada del resumen del dispositivo: {}",
  "zovud uriri device brief needs this brain's personal credential on this device, and none is attached":
    "el resumen del dispositivo de zovud uriri necesita la credencial personal de este cerebro en este dispositivo, y no hay ninguna",
  "malformed coach grounding: {}":
    "fundamentos del coach mal formados: {}",
  "authentication required: {}":
    "hace falta autenticarse: {}",
  "personal credential required: {}":
    "hace falta la credencial personal: {}",
  "invalid request: {}":
    "solicitud no válida: {}",
  "health coach unavailable: {}":
    "el coach de salud no está disponible: {}",
  "malformed validate verdict: {}":
    "veredicto de validación mal formado: {}",
  "Home activity cursor is stale":
    "la posición de la actividad de Inicio está desactualizada",
  "Home activity cursor expired":
    "la posición de la actividad de Inicio caducó",
  "Home activity cursor is invalid":
    "la posición de la actividad de Inicio no es válida",
  "Home activity service is unreachable":
    "no se puede llegar al servicio de actividad de Inicio",
  "invalid Home activity cursor":
    "la posición de la actividad de Inicio no es válida",
  "This approval is no longer available":
    "Esta aprobación ya no está disponible",
  "This approval changed before {} finished":
    "Esta aprobación cambió antes de que terminara {}",
  "invalid Home approval reference":
    "la referencia de aprobación de Inicio no es válida",
  "Home approval service is unreachable":
    "no se puede llegar al servicio de aprobaciones de Inicio",
  "Home command center is unreachable":
    "no se puede llegar al centro de mando de Inicio",
  "malformed Home command-center response":
    "respuesta del centro de mando de Inicio mal formada",
  "Home command-center response failed its principal or contract seal":
    "la respuesta del centro de mando de Inicio no superó su sello de identidad o de contrato",
  "KPI configuration workspace does not match the requested workspace":
    "el espacio de trabajo de la configuración de indicadores no coincide con el pedido",
  "Home KPI settings are unreachable":
    "no se puede llegar a los ajustes de indicadores de Inicio",
  "workspace not found":
    "no se encontró el espacio de trabajo",
  "invalid workspace id in KPI configuration":
    "identificador de espacio de trabajo no válido en la configuración de indicadores",
  "choose no more than {} metrics":
    "elige como máximo {} métricas",
  "metric ids must be unique closed identifiers":
    "los identificadores de las métricas deben ser únicos y de la lista cerrada",
  "every metric needs a label of 80 characters or fewer":
    "cada métrica necesita una etiqueta de 80 caracteres o menos",
  "metric labels cannot contain URLs or secret material":
    "las etiquetas de las métricas no pueden contener direcciones web ni datos secretos",
  "targets must be non-negative finite numbers no larger than 1e18":
    "los objetivos deben ser números finitos no negativos y no mayores que 1e18",
  "The Linear source changed underneath this screen. Reload and try again.":
    "La fuente de Linear cambió mientras tenías esta pantalla abierta. Vuelve a cargarla e inténtalo de nuevo.",
  "malformed linear-source status: {}":
    "estado de la fuente de Linear mal formado: {}",
  "malformed linear-source refresh: {}":
    "actualización de la fuente de Linear mal formada: {}",
  "content idea id must be exactly 8 ASCII hexadecimal characters":
    "el identificador de la idea de contenido debe tener exactamente 8 caracteres hexadecimales ASCII",
  "the current idea angle is required":
    "hace falta el enfoque actual de la idea",
  "the current idea status must be accepted or proposed":
    "el estado actual de la idea debe ser aceptada o propuesta",
  "a discard cannot include a replacement angle":
    "al descartar no se puede incluir un enfoque nuevo",
  "a reword needs only a non-blank replacement angle":
    "para reformular solo hace falta un enfoque nuevo que no esté en blanco",
  "only an idea Brisel proposed can be accepted":
    "solo se puede aceptar una idea que propuso Brisel",
  "an accept cannot include a replacement angle or a note":
    "al aceptar no se puede incluir un enfoque nuevo ni una nota",
  "content idea action must be reword, discard or accept":
    "la acción sobre la idea de contenido debe ser reformular, descartar o aceptar",
  "you do not have permission to {} this content idea: {}":
    "no tienes permiso para {} esta idea de contenido: {}",
  "content idea was not found: {}":
    "no se encontró la idea de contenido: {}",
  "this content idea changed since you opened it: {}":
    "esta idea de contenido cambió desde que la abriste: {}",
  "content idea {} was rejected: {}":
    "se rechazó {} la idea de contenido: {}",
  "content idea {} failed (status {}): {}":
    "falló {} la idea de contenido (estado {}): {}",
  "content idea response did not match the requested record":
    "la respuesta de la idea de contenido no coincide con el registro pedido",
  "content idea response carried the wrong identity":
    "la respuesta de la idea de contenido traía otra identidad",
  "content idea response was missing required fields":
    "a la respuesta de la idea de contenido le faltaban campos obligatorios",
  "content idea write returned no record id":
    "al guardar la idea de contenido no se devolvió ningún identificador",
  "you do not have permission to add content ideas to this workspace: {}":
    "no tienes permiso para añadir ideas de contenido a este espacio de trabajo: {}",
  "the idea was not saved: {}":
    "la idea no se guardó: {}",
  "content idea write failed (status {}): {}":
    "falló el guardado de la idea de contenido (estado {}): {}",
  "Brisel needs an API key for this workspace before it can propose ideas. Add one under Connect, in Accounts.":
    "Brisel necesita una clave de API para este espacio de trabajo antes de proponer ideas. Añade una en Conectar, en Cuentas.",
  "Brisel could not propose ideas: {}":
    "Brisel no pudo proponer ideas: {}",
  "proposing ideas failed (status {}): {}":
    "falló la propuesta de ideas (estado {}): {}",
  "an idea needs an angle before it can be saved":
    "una idea necesita un enfoque antes de guardarse",
  "an idea needs a format before it can be saved":
    "una idea necesita un formato antes de guardarse",
  "ask for between 1 and 10 ideas at a time":
    "pide entre 1 y 10 ideas cada vez",
  "marketing ideas propose audit failed: {}":
    "falló la auditoría de la propuesta de ideas de marketing: {}",
  "marketing is not provisioned for this workspace. An operator can provision the marketing pack to turn this on":
    "marketing no está habilitado en este espacio de trabajo. Un operador puede habilitar el paquete de marketing para activarlo",
  "you do not have permission to read this workspace's {}: {}":
    "no tienes permiso para leer {} de este espacio de trabajo: {}",
  "{} read failed (status {}): {}":
    "falló la lectura de {} (estado {}): {}",
  "you do not have permission to change this workspace's {}: {}":
    "no tienes permiso para cambiar {} de este espacio de trabajo: {}",
  "{} was not saved: {}":
    "{} no se guardó: {}",
  "{} save failed (status {}): {}":
    "falló el guardado de {} (estado {}): {}",
  "marketing analytics brief unavailable: {}":
    "el resumen de analítica de marketing no está disponible: {}",
  "marketing analytics not configured yet: {}":
    "la analítica de marketing aún no está configurada: {}",
  "marketing not configured yet: {}":
    "marketing aún no está configurado: {}",
  "you do not have permission to see the team view: {}":
    "no tienes permiso para ver la vista del equipo: {}",
  "Only a workspace admin can connect its YouTube channel.":
    "Solo quien administra el espacio de trabajo puede conectar su canal de YouTube.",
  "This version of Velmoria cannot connect YouTube yet. An operator needs to update it.":
    "Esta versión de Velmoria aún no puede conectar YouTube. Un operador tiene que actualizarla.",
  "This workspace can't take new connections right now.":
    "Este espacio de trabajo no puede aceptar conexiones nuevas ahora mismo.",
  "Brisel could not start the YouTube connection (status {}). Try again.":
    "Brisel no pudo iniciar la conexión con YouTube (estado {}). Vuelve a intentarlo.",
  "The YouTube connection link did not point at Google, so it was not opened.":
    "El enlace de conexión de YouTube no llevaba a Google, así que no se abrió.",
  "Add a working title and what the video is about first.":
    "Añade primero un título provisional y de qué trata el vídeo.",
  "not authorized for master layout":
    "no tienes permiso para la disposición de Master",
  "malformed master-layout response: {}":
    "respuesta de la disposición de Master mal formada: {}",
  "malformed master-layout response: the reply is longer than allowed":
    "respuesta de la disposición de Master mal formada: la respuesta es más larga de lo permitido",
  "admin access required for operations":
    "hace falta acceso de administrador para Operaciones",
  "operations unavailable: {}":
    "Operaciones no está disponible: {}",
  "person routing supports Google read sources":
    "el enrutamiento por persona admite orígenes de lectura de Google",
  "invalid person routing answer":
    "la respuesta del enrutamiento por persona no es válida",
  "person routing answer did not match the request":
    "la respuesta del enrutamiento por persona no coincide con lo pedido",
  "person routing targets were not safe to display":
    "los destinos del enrutamiento por persona no se podían mostrar con seguridad",
  "person routing receipts did not match the workspace":
    "los recibos del enrutamiento por persona no coinciden con el espacio de trabajo",
  "invalid person routing rules":
    "las reglas del enrutamiento por persona no son válidas",
  "person routed sync result did not match the request":
    "el resultado de la sincronización por persona no coincide con lo pedido",
  "malformed {} response: {}":
    "respuesta de {} mal formada: {}",
  "no cached personal credential":
    "no hay ninguna credencial personal guardada",
  "workspace name is required and must be non-empty":
    "el nombre del espacio de trabajo es obligatorio y no puede quedar vacío",
  "{} was created, but we could not store your access to it: {}. Reconnect it from Settings → Workspaces and recovery.":
    "{} se creó, pero no pudimos guardar tu acceso a él: {}. Reconéctalo desde Ajustes → Espacios y recuperación.",
  "a personal passphrase is required on the advanced path":
    "en la vía avanzada hace falta una frase de contraseña personal",
  "personal workspace is locked. Unlock it before {}":
    "el espacio de trabajo personal está bloqueado. Desbloquéalo antes de {}",
  "write: serialize: {}":
    "escritura: serialización: {}",
  "platform RNG failed":
    "falló el generador de números aleatorios del sistema",
  "unlock your private workspace before adding Touch ID recovery":
    "desbloquea tu espacio privado antes de añadir la recuperación con Touch ID",
  "this passkey did not return a PRF secret (PRF unsupported); recovery not armed":
    "esta llave de acceso no devolvió un secreto PRF (no admite PRF); la recuperación no quedó activada",
  "passkey self-test could not re-derive the PRF secret; recovery not armed":
    "la prueba de la llave de acceso no pudo volver a obtener el secreto PRF; la recuperación no quedó activada",
  "passkey recovery self-test failed: the envelope does not round-trip to your credential, so recovery is NOT armed and nothing was saved":
    "falló la prueba de recuperación con la llave de acceso: el sobre no reproduce tu credencial, así que la recuperación NO quedó activada y no se guardó nada",
  "malformed passkey-recovery response: {}":
    "respuesta de recuperación con llave de acceso mal formada: {}",
  "the key in this passkey's recovery data could not be confirmed as your current key ({}); the key on this device was kept":
    "no se pudo confirmar que la clave de los datos de recuperación de esta llave de acceso sea tu clave actual ({}); se mantuvo la clave de este dispositivo",
  "malformed passkey-envelope response: {}":
    "respuesta del sobre de la llave de acceso mal formada: {}",
  "this passkey did not return a PRF secret (PRF unsupported); cannot recover":
    "esta llave de acceso no devolvió un secreto PRF (no admite PRF); no se puede recuperar",
  "could not unwrap your workspace key with this passkey — wrong passkey or the recovery data is unreadable":
    "no se pudo abrir la clave de tu espacio de trabajo con esta llave de acceso: la llave no es la correcta o los datos de recuperación no se pueden leer",
  "no native window for the passkey prompt: {}":
    "no hay ventana propia para la petición de la llave de acceso: {}",
  "malformed floor profile: {}":
    "perfil base mal formado: {}",
  "malformed interview seed response: {}":
    "respuesta del punto de partida de la entrevista mal formada: {}",
  "malformed interview seed response: contradictory or incomplete success":
    "respuesta del punto de partida de la entrevista mal formada: éxito contradictorio o incompleto",
  "stop the current notes folder before choosing another":
    "detén la carpeta de notas actual antes de elegir otra",
  "notes folder state could not be saved":
    "no se pudo guardar el estado de la carpeta de notas",
  "choose a notes folder first":
    "elige primero una carpeta de notas",
  "notes are already syncing":
    "las notas ya se están sincronizando",
  "workspaces could not be verified":
    "no se pudieron verificar los espacios de trabajo",
  "notes folder sync is available in a personal brain only":
    "la sincronización de la carpeta de notas solo está disponible en un cerebro personal",
  "unlock your personal brain to continue":
    "desbloquea tu cerebro personal para continuar",
  "the notes folder is no longer available":
    "la carpeta de notas ya no está disponible",
  "notes folder state has no home":
    "el estado de la carpeta de notas no tiene dónde guardarse",
  "notes folder audit failed: {}":
    "falló la auditoría de la carpeta de notas: {}",
  "notes folder sync was stopped":
    "se detuvo la sincronización de la carpeta de notas",
  "invalid notes folder grant":
    "el permiso de la carpeta de notas no es válido",
  "a to-do needs some text":
    "una tarea necesita algo de texto",
  "a to-do is at most {} characters":
    "una tarea tiene como máximo {} caracteres",
  "malformed todos list response: {}":
    "respuesta de la lista de tareas mal formada: {}",
  "priority must be a number between 0 and 1":
    "la prioridad debe ser un número entre 0 y 1",
  "malformed todo add response: {}":
    "respuesta al añadir la tarea mal formada: {}",
  "unknown pass kind {}; expected one of {}":
    "tipo de repaso desconocido {}; se esperaba uno de {}",
  "at least one journal entry is required":
    "hace falta al menos una entrada del diario",
  "each journal entry needs a non-empty floor":
    "cada entrada del diario necesita una base que no esté vacía",
  "malformed pass response: {}":
    "respuesta del repaso mal formada: {}",
  "malformed journal ingest response: {}":
    "respuesta de la ingesta del diario mal formada: {}",
  "the reply is longer than allowed":
    "la respuesta es más larga de lo permitido",
  "{} transport: {}":
    "transporte de {}: {}",
  "master priorities transport: {}":
    "transporte de las prioridades de Master: {}",
  "master priorities returned {}: {}":
    "las prioridades de Master respondieron {}: {}",
  "action must be one of pin, snooze, bump: got {}":
    "la acción debe ser fijar, posponer o subir: se recibió {}",
  "that image is too large. Images go up to 8 MB":
    "esa imagen es demasiado grande. Las imágenes pueden tener hasta 8 MB",
  "only an .mp4 video can be posted. Convert it first":
    "solo se pueden publicar vídeos .mp4. Conviértelo primero",
  "that file is unavailable":
    "ese archivo no está disponible",
  "pick a file, not a folder":
    "elige un archivo, no una carpeta",
  "that file could not be read":
    "no se pudo leer ese archivo",
  "that file is empty":
    "ese archivo está vacío",
  "that file type cannot be posted. Use a JPEG or a PNG image, or an mp4 video":
    "ese tipo de archivo no se puede publicar. Usa una imagen JPEG o PNG, o un vídeo mp4",
  "could not reach your brain: {}":
    "no se pudo llegar a tu cerebro: {}",
  "invalid post id":
    "el identificador de la publicación no es válido",
  "you do not have permission for this post action":
    "no tienes permiso para esta acción sobre la publicación",
  "that {} is no longer there":
    "eso ({}) ya no está",
  "that {} has already moved on: {}":
    "eso ({}) ya avanzó: {}",
  "Instagram is not connected yet. Connect it in the web app.":
    "Instagram aún no está conectado. Conéctalo en la aplicación web.",
  "Facebook is not connected yet. Connect it in the web app.":
    "Facebook aún no está conectado. Conéctalo en la aplicación web.",
  "malformed {}: {}":
    "{} mal formado: {}",
  "publish audit failed: {}":
    "falló la auditoría de la publicación: {}",
  "pick where this post goes":
    "elige dónde va esta publicación",
  "write something or attach a file before adding this post":
    "escribe algo o adjunta un archivo antes de añadir esta publicación",
  "nothing was changed":
    "no se cambió nada",
  "you do not have permission to change these posts":
    "no tienes permiso para cambiar estas publicaciones",
  "your sign-in changed while this action was running; it may have completed. Refresh the posts before trying again":
    "tu sesión cambió mientras se hacía esta acción; puede que se haya completado. Actualiza las publicaciones antes de volver a intentarlo",
  "unusable destination: no save dialog in this process":
    "destino no utilizable: este proceso no tiene diálogo para guardar",
  "malformed attest-scan response":
    "respuesta de la certificación del análisis mal formada",
  "edge attestation unauthorized: {}":
    "certificación perimetral no autorizada: {}",
  "invalid attestation: {}":
    "certificación no válida: {}",
  "edge attestation unavailable: {}":
    "la certificación perimetral no está disponible: {}",
  "attest-scan returned status {}":
    "la certificación del análisis respondió con el estado {}",
  "malformed draft grounding: {}":
    "fundamentos del borrador mal formados: {}",
  "writing pack required: {}":
    "hace falta el paquete de escritura: {}",
  "writing unavailable: {}":
    "la escritura no está disponible: {}",
  "the model returned an empty draft":
    "el modelo devolvió un borrador vacío",
  "Writing drafts on Claude Max are for your personal scope only. Client (company) writing uses the hosted API-key path.":
    "Los borradores con Claude Max son solo para tu espacio personal. La escritura para clientes (empresa) usa la vía de la API alojada.",
  "Penwick drafts in your personal or writing scope. Master is a cross-scope view without its own writing corpus — open Writing from your personal or writing brain and try again.":
    "Penwick escribe borradores en tu espacio personal o de escritura. Master es una vista de todos los espacios sin corpus de escritura propio: abre Escritura desde tu cerebro personal o de escritura y vuelve a intentarlo.",
  "admin access required for retrieval stats":
    "hace falta acceso de administrador para las estadísticas de búsqueda",
  "malformed retrieval-stats response: {}":
    "respuesta de las estadísticas de búsqueda mal formada: {}",
  "refusing to display non-company retrieval scope '{}'":
    "no se mostrará el espacio de búsqueda '{}' porque no es de empresa",
  "malformed scope-summary response: {}":
    "respuesta del resumen del espacio mal formada: {}",
  "invalid workspace logo":
    "el logotipo del espacio de trabajo no es válido",
  "invalid workspace branding response":
    "la respuesta de la imagen del espacio de trabajo no es válida",
  "workspace branding is unavailable":
    "la imagen del espacio de trabajo no está disponible",
  "workspace branding returned status {}":
    "la imagen del espacio de trabajo respondió con el estado {}",
  "oversized workspace branding response":
    "la respuesta de la imagen del espacio de trabajo es demasiado grande",
  "This workspace is no longer available.":
    "Este espacio de trabajo ya no está disponible.",
  "Too many requests. Try again later.":
    "Demasiadas solicitudes. Vuelve a intentarlo más tarde.",
  "The workspace did not accept that change.":
    "El espacio de trabajo no aceptó ese cambio.",
  "admin access required for team members":
    "hace falta acceso de administrador para los miembros del equipo",
  "A workspace needs at least one admin. Make someone else an admin first.":
    "Un espacio de trabajo necesita al menos un administrador. Haz administrador a otra persona primero.",
  "To add someone new, send them an invitation. Their seat is created when they accept.":
    "Para añadir a alguien nuevo, envíale una invitación. Su plaza se crea cuando la acepta.",
  "A private brain cannot have members.":
    "Un cerebro privado no puede tener miembros.",
  "That person or workspace was not found.":
    "No se encontró esa persona o ese espacio de trabajo.",
  "workspace {} was created, but signing you in to it as its founding admin failed: {}. Nothing was stored. Reconnect it from Settings → Workspaces and recovery rather than running this wizard again.":
    "el espacio de trabajo {} se creó, pero no se pudo iniciar tu sesión en él como administrador fundador: {}. No se guardó nada. Reconéctalo desde Ajustes → Espacios y recuperación en lugar de volver a usar este asistente.",
  "could not read the signed-in session: {}":
    "no se pudo leer la sesión iniciada: {}",
  "the signed-in session is no longer available — sign in again":
    "la sesión iniciada ya no está disponible: vuelve a iniciar sesión",
  "the signed-in session carries no WorkOS organization — a Team workspace must be bound to one so its founding admin can sign in":
    "la sesión iniciada no tiene ninguna organización de WorkOS: un espacio de equipo debe estar vinculado a una para que su administrador fundador pueda iniciar sesión",
  "company name is required":
    "el nombre de la empresa es obligatorio",
  "no signed-in WorkOS session — sign in before creating a Team workspace":
    "no hay ninguna sesión de WorkOS iniciada: inicia sesión antes de crear un espacio de equipo",
  "the new workspace's roster does not list its creator as an active admin — refusing to report it as set up":
    "la lista de miembros del espacio nuevo no incluye a quien lo creó como administrador activo: no se dará por configurado",
  "enter an email address like {}":
    "escribe una dirección de correo como {}",
  "tenant id must be 3-64 chars: letters, numbers, dash, underscore":
    "el identificador del espacio debe tener de 3 a 64 caracteres: letras, números, guion o guion bajo",
  "role must be one of admin, member, viewer":
    "el rol debe ser administrador, miembro u observador",
  "Choose between 1 and 32 teammates, each only once.":
    "Elige entre 1 y 32 compañeros, cada uno una sola vez.",
  "Choose a valid Team workspace.":
    "Elige un espacio de equipo válido.",
  "Sign in to this workspace again, then retry.":
    "Vuelve a iniciar sesión en este espacio de trabajo y vuelve a intentarlo.",
  "Choose a valid invitation.":
    "Elige una invitación válida.",
  "Invite someone as an admin or a member.":
    "Invita a alguien como administrador o como miembro.",
  "The invite was sent, but the server did not confirm the role and teammates you chose.":
    "Se envió la invitación, pero el servidor no confirmó el rol ni los compañeros que elegiste.",
  "the selected folder is unavailable":
    "la carpeta elegida no está disponible",
  "malformed /tenants/me response: {}":
    "respuesta de /tenants/me mal formada: {}",
  "active tenant {} has no token in keychain (was it deleted?)":
    "el espacio de trabajo activo {} no tiene token en el llavero (¿se borró?)",
  "unknown tenant: {}":
    "espacio de trabajo desconocido: {}",
  "tenant {} has not been opened on this device yet and cannot be activated":
    "el espacio de trabajo {} aún no se ha abierto en este dispositivo y no se puede activar",
  "index missing newly-added row":
    "al índice le falta la fila recién añadida",
  "That city name cannot be used as a file name.":
    "Ese nombre de ciudad no se puede usar como nombre de archivo.",
  "That latitude is not a real place, so Wayfen did not save it.":
    "Esa latitud no es un lugar real, así que Wayfen no la guardó.",
  "That longitude is not a real place, so Wayfen did not save it.":
    "Esa longitud no es un lugar real, así que Wayfen no la guardó.",
  "That guide year is not a year a guide was published, so Wayfen did not save it.":
    "Ese año de la guía no es un año en que se publicara una guía, así que Wayfen no lo guardó.",
  "Wayfen could not check what is already saved for this city, so it did not change anything.":
    "Wayfen no pudo comprobar lo que ya está guardado para esta ciudad, así que no cambió nada.",
  "this city dossier holds {} of {} entries, so those {} more would not fit; nothing was changed.":
    "este dosier de ciudad tiene {} de {} entradas, así que esas {} más no caben; no se cambió nada.",
  "Master shows every brain at once, so it cannot hold a trip. Pick the brain to save it in.":
    "Master muestra todos los cerebros a la vez, así que no puede guardar un viaje. Elige el cerebro donde guardarlo.",
  "No folder is connected in this brain yet, so there is nowhere to save a trip.":
    "Aún no hay ninguna carpeta conectada en este cerebro, así que no hay dónde guardar un viaje.",
  "The trip cannot end before it starts.":
    "El viaje no puede terminar antes de empezar.",
  "A trip can hold up to {} stops.":
    "Un viaje puede tener hasta {} paradas.",
  "{} cannot be left before it is reached.":
    "No se puede salir de {} antes de llegar.",
  "That trip's file could not be read, so Wayfen did not replace it. Open it in your vault and fix it first.":
    "No se pudo leer el archivo de ese viaje, así que Wayfen no lo sustituyó. Ábrelo en tu bóveda y corrígelo primero.",
  "Wayfen could not read back the trip it just wrote, so nothing was saved.":
    "Wayfen no pudo volver a leer el viaje que acababa de escribir, así que no se guardó nada.",
  "the selected file is unavailable":
    "el archivo elegido no está disponible",
  "select a file, not a folder":
    "elige un archivo, no una carpeta",
  "that export is too large for Wayfen to read.":
    "esa exportación es demasiado grande para que Wayfen la lea.",
  "that file is not text Wayfen can read.":
    "ese archivo no es texto que Wayfen pueda leer.",
  "Wayfen could not read back the import receipt it just wrote, so nothing was saved.":
    "Wayfen no pudo volver a leer el recibo de importación que acababa de escribir, así que no se guardó nada.",
  "that file has no name Wayfen can read.":
    "ese archivo no tiene un nombre que Wayfen pueda leer.",
  "document scopes could not be verified":
    "no se pudieron verificar los espacios de los documentos",
  "import worker failed: {}":
    "falló la importación: {}",
  "the worker was dropped":
    "el proceso se perdió",
  "A trip id must be one plain name, with no slashes or dots.":
    "Un identificador de viaje debe ser un solo nombre, sin barras ni puntos.",
  "A trip id can use letters, numbers, hyphens and underscores.":
    "Un identificador de viaje puede usar letras, números, guiones y guiones bajos.",
  "{} is too long — keep it under {} characters.":
    "{} es demasiado largo: no pases de {} caracteres.",
  "{} has to stay on one line.":
    "{} tiene que caber en una sola línea.",
  "{} contains a character Wayfen cannot store.":
    "{} contiene un carácter que Wayfen no puede guardar.",
  "{} cannot be empty.":
    "{} no puede quedar en blanco.",
  "A companion's name cannot contain a comma.":
    "El nombre de un acompañante no puede llevar comas.",
  "audio engine failed to start: {}":
    "no se pudo iniciar el motor de audio: {}",
  "invalid idempotency key":
    "la clave de idempotencia no es válida",
  "wish response failed its contract":
    "la respuesta del deseo no cumplió su contrato",
  "document access has not been granted for this Workspace":
    "no se ha concedido acceso a documentos en este espacio de trabajo",
  "this document folder is paused":
    "esta carpeta de documentos está en pausa",
  "your organization's document policy no longer allows this folder":
    "la política de documentos de tu organización ya no permite esta carpeta",
  "this folder overlaps one that is already connected":
    "esta carpeta se solapa con otra que ya está conectada",
  "the active identity changed while choosing a folder; try again":
    "la identidad activa cambió mientras elegías una carpeta; vuelve a intentarlo",
  "select a folder, not a file":
    "elige una carpeta, no un archivo",
  "choose a specific folder instead of your whole home folder":
    "elige una carpeta concreta en lugar de toda tu carpeta personal",
  "your organization's document policy does not allow this folder":
    "la política de documentos de tu organización no permite esta carpeta",
  "document consent store has reached its safe limit":
    "el registro de permisos de documentos llegó a su límite seguro",
  "document folder grant was not found":
    "no se encontró el permiso de la carpeta de documentos",
  "document folder is unavailable":
    "la carpeta de documentos no está disponible",
  "document consent store has an unsupported shape":
    "el registro de permisos de documentos tiene una forma no admitida",
  "document consent store is malformed":
    "el registro de permisos de documentos está mal formado",
  "document consent store could not be saved":
    "no se pudo guardar el registro de permisos de documentos",
  "document consent store could not be secured":
    "no se pudo proteger el registro de permisos de documentos",
  "document consent store permissions are unsafe":
    "los permisos del registro de permisos de documentos no son seguros",
  "document grant audit failed: {}":
    "falló la auditoría del permiso de documentos: {}",
  "document library is busy; try again":
    "la biblioteca de documentos está ocupada; vuelve a intentarlo",
  "document folder identity changed; remove it and choose it again":
    "la identidad de la carpeta de documentos cambió; quítala y vuelve a elegirla",
  "document is unavailable":
    "el documento no está disponible",
  "document is too large to read":
    "el documento es demasiado grande para leerlo",
  "document is not text":
    "el documento no es texto",
  "folder could not be opened safely":
    "no se pudo abrir la carpeta con seguridad",
  "folder is unavailable":
    "la carpeta no está disponible",
  "invalid document path":
    "la ruta del documento no es válida",
  "document could not be written":
    "no se pudo escribir el documento",
  "document is too large to write":
    "el documento es demasiado grande para escribirlo",
  "document path is outside the visible catalog":
    "la ruta del documento está fuera del catálogo visible",
  "directory is unavailable":
    "la carpeta no está disponible",
  "this folder contains a file name this app cannot read":
    "esta carpeta contiene un nombre de archivo que esta aplicación no puede leer",
  "this folder holds more files than can be read at once":
    "esta carpeta tiene más archivos de los que se pueden leer a la vez",
  "home directory could not be opened safely":
    "no se pudo abrir la carpeta personal con seguridad",
  "document is not a regular file":
    "el documento no es un archivo normal",
  "only Markdown notes can be edited":
    "solo se pueden editar notas en Markdown",
  "document type is not supported":
    "este tipo de documento no se admite",
  "home identity could not be verified":
    "no se pudo verificar la identidad personal",
  "scope bearer does not match the signed-in identity":
    "la credencial del espacio no coincide con la identidad con la que iniciaste sesión",
  "invalid document scope":
    "el espacio del documento no es válido",
  "document scope could not be verified":
    "no se pudo verificar el espacio del documento",
  "document scope is not connected":
    "el espacio del documento no está conectado",
  "document scope authorization is unavailable":
    "la autorización del espacio del documento no está disponible",
  "system clock could not verify document access":
    "el reloj del sistema no pudo verificar el acceso al documento",
  "signed-in identity is unavailable":
    "la identidad con la que iniciaste sesión no está disponible",
  "managed document policy is malformed":
    "la política gestionada de documentos está mal formada",
  "managed document policy has an unsupported shape":
    "la política gestionada de documentos tiene una forma no admitida",
  "managed document policy exceeds its safe limit":
    "la política gestionada de documentos supera su límite seguro",
  "home directory could not be resolved safely":
    "no se pudo resolver la carpeta personal con seguridad",
  "managed document policy contains an invalid root":
    "la política gestionada de documentos contiene una carpeta raíz no válida",
  "document preview could not be read":
    "no se pudo leer la vista previa del documento",
  "document text is not valid UTF-8; open it in its native app":
    "el texto del documento no es UTF-8 válido; ábrelo en su aplicación",
  "document is too large for an inline preview":
    "el documento es demasiado grande para verlo aquí",
  "document contents do not match the selected file type":
    "el contenido del documento no coincide con el tipo de archivo elegido",
  "document search snapshot missing after rebuild":
    "falta la copia de búsqueda de documentos después de reconstruirla",
  "cannot establish which scopes govern MCP registration on this machine ({}). Refusing rather than assuming none do.":
    "no se puede saber qué espacios rigen el registro de MCP en este equipo ({}). Se rechaza en lugar de suponer que ninguno lo hace.",
  "mcp start audit failed (refusing spawn): {}":
    "falló la auditoría al iniciar MCP (no se inicia): {}",
  "MCP spawn refused by memory budget: io error: MCP server projected at {} B exceeds the whole MCP budget of {} B; refusing to spawn":
    "el presupuesto de memoria rechazó iniciar MCP: error de E/S: se calcula que el servidor MCP ocupará {} B, más que todo el presupuesto de MCP de {} B; no se inicia",
  "MCP spawn refused by memory budget: io error: spawning an MCP server (~{} B) would push MCP RSS to {} B over the {} B budget; pool/reuse an existing server or defer the spawn":
    "el presupuesto de memoria rechazó iniciar MCP: error de E/S: iniciar un servidor MCP (~{} B) llevaría la memoria de MCP a {} B, por encima del presupuesto de {} B; reutiliza un servidor existente o inícialo más tarde",
  "Granola start audit failed":
    "falló la auditoría al iniciar Granola",
  "MCP server is not a Granola connection":
    "el servidor MCP no es una conexión de Granola",
  "Granola is available only to its connected Velmoria member":
    "Granola solo está disponible para el miembro de Velmoria que lo conectó",
  "MCP server is not available in this workspace":
    "el servidor MCP no está disponible en este espacio de trabajo",
  "Granola tool is not permitted by this connection":
    "esta conexión no permite la herramienta de Granola",
  "mcp call audit failed (refusing call): {}":
    "falló la auditoría de la llamada a MCP (no se llama): {}",
  "mcp start audit failed (refusing connect): {}":
    "falló la auditoría al iniciar MCP (no se conecta): {}",
  "{}uv did not finish within {} seconds and was stopped":
    "{}uv no terminó en {} segundos y se detuvo",
  "Use this connection's Manage action.":
    "Usa la acción Gestionar de esta conexión.",
  "The local memory credential could not be read.":
    "No se pudo leer la credencial de memoria local.",
  "server name is required":
    "el nombre del servidor es obligatorio",
  "server name too long (max 64 characters)":
    "el nombre del servidor es demasiado largo (máximo 64 caracteres)",
  "server name too long (max {} characters)":
    "el nombre del servidor es demasiado largo (máximo {} caracteres)",
  "server name must not contain invisible or text-direction characters; type the name again without them":
    "el nombre del servidor no puede contener caracteres invisibles ni de dirección del texto; escríbelo de nuevo sin ellos",
  "The {} is too long: use at most {} characters.":
    "El campo «{}» es demasiado largo: usa como máximo {} caracteres.",
  "The {} must not contain line breaks or control characters: type it on one line.":
    "El campo «{}» no puede contener saltos de línea ni caracteres de control: escríbelo en una sola línea.",
  "The {} must not contain invisible or text-direction characters: type it again without them.":
    "El campo «{}» no puede contener caracteres invisibles ni de dirección del texto: escríbelo de nuevo sin ellos.",
  "server name must not contain control characters":
    "el nombre del servidor no puede contener caracteres de control",
  "The command has a double quote (\") that is not closed. Close it, or put each argument on its own line in Arguments.":
    "La orden tiene unas comillas dobles (\") sin cerrar. Ciérralas o pon cada argumento en su propia línea en Argumentos.",
  "The command has a single quote (') that is not closed. Close it, or put each argument on its own line in Arguments.":
    "La orden tiene una comilla simple (') sin cerrar. Ciérrala o pon cada argumento en su propia línea en Argumentos.",
  "The command ends with a backslash that stands before nothing. Remove it, or put each argument on its own line in Arguments.":
    "La orden termina con una barra invertida que no va delante de nada. Quítala o pon cada argumento en su propia línea en Argumentos.",
  "server command is required":
    "el comando del servidor es obligatorio",
  "env var name must start with a letter or underscore: {}":
    "el nombre de una variable de entorno debe empezar por una letra o un guion bajo: {}",
  "This name is reserved for a built-in connector":
    "Este nombre está reservado para un conector integrado",
  "This name is reserved for the built-in GitHub connection":
    "Este nombre está reservado para la conexión integrada de GitHub",
  "Another server named {} is already registered on this computer, so nothing was changed.":
    "Ya hay otro servidor llamado {} registrado en este equipo, así que no se cambió nada.",
  "GitHub's connection follows your GitHub sign-in in Settings, Connections":
    "La conexión de GitHub sigue tu inicio de sesión de GitHub en Ajustes, Conexiones",
  "Use the Superhuman Docs connector's Disconnect action":
    "Usa la acción Desconectar del conector de Superhuman Docs",
  "Use the Superhuman Docs connector's Retry action":
    "Usa la acción Reintentar del conector de Superhuman Docs",
  "Superhuman Docs requires a valid Personal workspace binding":
    "Superhuman Docs necesita un vínculo válido con un espacio personal",
  "Superhuman Docs MCP token contains invalid characters":
    "el token MCP de Superhuman Docs contiene caracteres no válidos",
  "Superhuman Docs connector metadata failed validation":
    "los datos del conector de Superhuman Docs no superaron la validación",
  "A legacy custom server uses the reserved Superhuman Docs identity. Remove or rename that legacy row before connecting.":
    "Un servidor personalizado antiguo usa la identidad reservada de Superhuman Docs. Quita o cambia el nombre de esa fila antigua antes de conectar.",
  "Superhuman Docs MCP token is missing from the OS keychain":
    "falta el token MCP de Superhuman Docs en el llavero del sistema",
  "Superhuman Docs did not advertise any compatible reviewed read-only tools":
    "Superhuman Docs no ofreció ninguna herramienta compatible, revisada y de solo lectura",
  "Superhuman Docs registry update failed and keychain rollback failed: {}":
    "falló la actualización del registro de Superhuman Docs y también la vuelta atrás en el llavero: {}",
  "Superhuman Docs is not connected yet":
    "Superhuman Docs aún no está conectado",
  "admin access required for entity curation":
    "hace falta acceso de administrador para ordenar las entidades",
  "malformed merge response: {}":
    "respuesta de la fusión mal formada: {}",
  "malformed split response: {}":
    "respuesta de la división mal formada: {}",
  "malformed suggest-merges response: {}":
    "respuesta de las fusiones sugeridas mal formada: {}",
  "An engine order lists {} and {}, each once.":
    "Un orden de motores incluye {} y {}, cada uno una vez.",
  "router-config parse: {}":
    "lectura de la configuración de enrutamiento: {}",
  "could not load the reconciled Codex account registry: {}":
    "no se pudo cargar el registro de cuentas de Codex conciliado: {}",
  "Codex account '{}' is not linked and granted in the live account registry. Choose a linked account in Connect before running this task.":
    "La cuenta de Codex '{}' no está vinculada ni autorizada en el registro de cuentas actual. Elige una cuenta vinculada en Conectar antes de hacer esta tarea.",
  "All linked Claude Max accounts are at their usage limit. Link another account in Connect, switch to a lighter model, or wait for the limit to reset.":
    "Todas las cuentas de Claude Max vinculadas llegaron a su límite de uso. Vincula otra cuenta en Conectar, cambia a un modelo más ligero o espera a que se renueve el límite.",
  "All linked Claude Max accounts need re-authentication (their sign-in sessions have expired). Open Connect and re-authenticate the account, or switch to a lighter model.":
    "Todas las cuentas de Claude Max vinculadas necesitan volver a autenticarse (sus sesiones caducaron). Abre Conectar y vuelve a autenticar la cuenta, o cambia a un modelo más ligero.",
  "Claude Max account '{}' is not linked in the live account registry. Choose a linked account in Connect before running this task.":
    "La cuenta de Claude Max '{}' no está vinculada en el registro de cuentas actual. Elige una cuenta vinculada en Conectar antes de hacer esta tarea.",
  "this run was pinned to {}, so it did not fall back to another provider. {}":
    "esta ejecución estaba fijada a {}, así que no pasó a otro proveedor. {}",
  "the OS reported no cache directory":
    "el sistema no indicó ninguna carpeta de caché",
  "opening the owned cache base":
    "al abrir la base de la caché propia",
  "resolving the cache base":
    "al resolver la base de la caché",
  "checking the cache base":
    "al comprobar la base de la caché",
  "the cache base changed: refusing admission":
    "la base de la caché cambió: no se admite",
  "leasing the build cache":
    "al reservar la caché de compilación",
  "creating the build cache":
    "al crear la caché de compilación",
  "opening the cache; links outside its base are refused":
    "al abrir la caché; se rechazan los enlaces fuera de su base",
  "stamping the build cache":
    "al marcar la caché de compilación",
  "resolving the build cache":
    "al resolver la caché de compilación",
  "checking the cache":
    "al comprobar la caché",
  "cache resolves outside its owned directory: refusing admission":
    "la caché queda fuera de su carpeta propia: no se admite",
  "cannot determine this repository's git directories, so its config cannot be checked":
    "no se pueden determinar las carpetas git de este repositorio, así que no se puede revisar su configuración",
  "no application data directory":
    "no hay carpeta de datos de la aplicación",
  "git {}: {}":
    "git {}: {}",
  "git {} did not finish within {}s and was abandoned":
    "git {} no terminó en {} s y se abandonó",
  "git {} failed: {}":
    "falló git {}: {}",
  "this repository's own git config sets {}, which makes git run a command. Shipping is blocked until you review that config — an agent working in this folder can write it, and anything it names would run as you, outside the agent's sandbox.":
    "la configuración git propia de este repositorio define {}, que hace que git ejecute un comando. Enviar está bloqueado hasta que revises esa configuración: un agente que trabaje en esta carpeta puede escribirla, y lo que nombre se ejecutaría como tú, fuera del entorno aislado del agente.",
  "not a directory: {}":
    "no es una carpeta: {}",
  "commit message is empty":
    "el mensaje del commit está vacío",
  "no files selected to commit":
    "no hay archivos elegidos para el commit",
  "nothing left to commit — every file this run changed has been undone":
    "no queda nada para el commit: se deshizo cada archivo que cambió esta ejecución",
  "nothing to commit — these files match what is already committed":
    "no hay nada para el commit: estos archivos coinciden con lo que ya está en el commit",
  "pull request title is empty":
    "el título de la solicitud de cambios está vacío",
  "ship audit failed: {}":
    "falló la auditoría del envío: {}",
  "{} resolves outside {} — refusing to use it as a workspace":
    "{} queda fuera de {}: no se usará como espacio de trabajo",
  "Your own Claude Code runs on your Claude login or a linked Claude Max account, so this session did not start.":
    "Tu propio Claude Code funciona con tu inicio de sesión de Claude o con una cuenta de Claude Max vinculada, así que esta sesión no empezó.",
  "Your own Codex runs on your Codex login or a linked Codex account, so this session did not start.":
    "Tu propio Codex funciona con tu inicio de sesión de Codex o con una cuenta de Codex vinculada, así que esta sesión no empezó.",
  "This session can only read in this folder, and your own Claude Code follows its own permissions, so it did not start.":
    "Esta sesión solo puede leer en esta carpeta, y tu propio Claude Code sigue sus propios permisos, así que no empezó.",
  "This session can only read in this folder, and your own Codex follows its own settings, so it did not start.":
    "Esta sesión solo puede leer en esta carpeta, y tu propio Codex sigue sus propios ajustes, así que no empezó.",
  "Memory could not be safely read. Try again after restoring access or availability.":
    "No se pudo leer la memoria con seguridad. Vuelve a intentarlo cuando se recupere el acceso o la disponibilidad.",
  "the injection scan on your Claude Max did not converge. Your corpus could not be attested. Try again in a moment.":
    "el análisis de inyecciones en tu Claude Max no llegó a un resultado. No se pudo certificar tu corpus. Vuelve a intentarlo en un momento.",
  "the brain read stopped waiting for this scan, so its verdicts were not attested":
    "la lectura del cerebro dejó de esperar este análisis, así que sus veredictos no se certificaron",
  "edge scan aborted before this unit was scanned":
    "el análisis perimetral se interrumpió antes de analizar esta parte",
  "part of this content was flagged by the injection scan on your Claude Max, so none of it was used":
    "parte de este contenido quedó marcado por el análisis de inyecciones en tu Claude Max, así que no se usó nada",
  "The safety scan returned no usable verdict. Please retry.":
    "El análisis de seguridad no devolvió ningún veredicto utilizable. Vuelve a intentarlo.",
  "That folder could not be found.":
    "No se encontró esa carpeta.",
  "Running your own Claude Code and Codex is turned off in Settings, so this session did not start.":
    "Usar tu propio Claude Code y Codex está desactivado en Ajustes, así que esta sesión no empezó.",
  "Machine subscription accounts require a current sign-in for this workspace. Sign in again, then try again.":
    "Las cuentas de suscripción del equipo necesitan una sesión actual en este espacio de trabajo. Vuelve a iniciar sesión y vuelve a intentarlo.",
  "Finish or cancel the current sign-in before starting another.":
    "Termina o cancela el inicio de sesión en curso antes de empezar otro.",
  "this sign-in is no longer in progress; start it again":
    "este inicio de sesión ya no está en curso; vuelve a empezarlo",
  "The Codex sign-in could not be stopped. Retry Cancel before starting another sign-in.":
    "No se pudo detener el inicio de sesión de Codex. Vuelve a pulsar Cancelar antes de empezar otro inicio de sesión.",
  "connected documents network worker failed":
    "falló el proceso de red de documentos conectados",
  "document source network worker failed":
    "falló el proceso de red del origen de documentos",
  "linear source network worker failed":
    "falló el proceso de red de la fuente de Linear",
  "save notes only on a conversation this chat read; read it first":
    "guarda notas solo en una conversación que este chat leyó; léela primero",
  "these notes are on another deal's conversation: save them on the deal that was read, or on a deal of the company or the person whose card was read (notes are kept only on a deal)":
    "estas notas son de la conversación de otro trato: guárdalas en el trato que se leyó, o en un trato de la empresa o de la persona cuya ficha se leyó (las notas solo se guardan en un trato)",
  "The finance service returned an unreadable response.":
    "El servicio de Finanzas devolvió una respuesta que no se puede leer.",
  "That city's file could not be read, so Wayfen did not change it. Open it in your vault and fix it first.":
    "No se pudo leer el archivo de esa ciudad, así que Wayfen no lo cambió. Ábrelo en tu bóveda y corrígelo primero.",
  "The finance response belongs to a different workspace. Reconnect this workspace.":
    "La respuesta de Finanzas es de otro espacio de trabajo. Vuelve a conectar este espacio de trabajo.",
  "The finance service returned a different record type.":
    "El servicio de Finanzas devolvió otro tipo de registro.",
  "Reconnect this workspace before opening finance.":
    "Vuelve a conectar este espacio de trabajo antes de abrir Finanzas.",
  "The workspace identity could not be verified. Reconnect this workspace.":
    "No se pudo verificar la identidad del espacio de trabajo. Vuelve a conectar este espacio de trabajo.",
  "This finance connection requires a verified company workspace.":
    "Esta conexión de Finanzas necesita un espacio de trabajo de empresa verificado.",
  "Choose a valid number of finance records to load.":
    "Elige un número válido de registros de Finanzas para cargar.",
  "Choose a business line available to this company workspace.":
    "Elige una línea de negocio disponible para este espacio de trabajo de empresa.",
  "A finance amount is outside the exact supported range.":
    "Un importe de Finanzas está fuera del intervalo exacto admitido.",
  "Machine subscription accounts run only in a workspace the account signed in on this computer belongs to. This workspace is not one of them, or its membership could not be verified.":
    "Las cuentas de suscripción del equipo solo funcionan en un espacio de trabajo al que pertenezca la cuenta con sesión en este equipo. Este espacio no es uno de ellos, o no se pudo verificar la pertenencia.",
  "Health coaching runs on your own sealed readings, so it stays in your personal scope. That is a limit on the readings, not on your Max account, which works in your company workspaces too.":
    "El coaching de salud usa tus propias lecturas selladas, así que se queda en tu espacio personal. Es un límite de las lecturas, no de tu cuenta Max, que también funciona en tus espacios de empresa.",
  "the model returned empty coaching":
    "el modelo devolvió un coaching vacío",
  "invalid Linear API key":
    "la clave de API de Linear no es válida",
  "Brisel got an answer it could not read about the YouTube connection. Try again.":
    "Brisel recibió una respuesta que no pudo leer sobre la conexión con YouTube. Vuelve a intentarlo.",
  "person routing state did not match the requested account":
    "el estado del enrutamiento por persona no coincide con la cuenta pedida",
  "passkey assertion failed or was cancelled":
    "la llave de acceso falló o se canceló",
  "passkey recovery is not available on this system":
    "la recuperación con llave de acceso no está disponible en este sistema",
  "That folder is not one you have allowed, so nothing was committed or pushed. Send your teammate a message there first, and allow the folder when asked.":
    "Esa carpeta no es una de las que permitiste, así que no se hizo commit ni se envió nada. Envía primero un mensaje a tu compañero allí y permite la carpeta cuando se te pida.",
  "connector source must be slack, drive, gmail, calendar, notion, or github":
    "el origen del conector debe ser slack, drive, gmail, calendar, notion o github",
  "The member list could not be loaded. Try again.":
    "No se pudo cargar la lista de miembros. Vuelve a intentarlo.",
  "The pending invitations could not be loaded. Try again.":
    "No se pudieron cargar las invitaciones pendientes. Vuelve a intentarlo.",
  "The invitation could not be confirmed. Try sending it again.":
    "No se pudo confirmar la invitación. Vuelve a enviarla.",
  "Velmoria couldn't verify this workspace is safe to remove. Check your connection and try again.":
    "Velmoria no pudo comprobar que sea seguro quitar este espacio de trabajo. Comprueba tu conexión y vuelve a intentarlo.",
  "Your personal brain stays connected. To delete its data, use account erasure.":
    "Tu cerebro personal sigue conectado. Para borrar sus datos, usa el borrado de la cuenta.",
  "That file already holds a different city's research, so Wayfen did not change it.":
    "Ese archivo ya tiene la investigación de otra ciudad, así que Wayfen no lo cambió.",
  "That city's file holds notes Wayfen cannot keep, so it did not change it. Move them below the header first.":
    "El archivo de esa ciudad tiene notas que Wayfen no puede conservar, así que no lo cambió. Muévelas debajo del encabezado primero.",
  "That file changed while Wayfen was saving it, so nothing was saved. Try again.":
    "Ese archivo cambió mientras Wayfen lo guardaba, así que no se guardó nada. Vuelve a intentarlo.",
  "voice capture is not available right now":
    "la captura de voz no está disponible ahora mismo",
  "no voice recording is in flight":
    "no hay ninguna grabación de voz en curso",
  "Granola requires a verified member and workspace binding":
    "Granola necesita un miembro y un vínculo con el espacio de trabajo verificados",
  "Granola account context is invalid":
    "el contexto de la cuenta de Granola no es válido",
  "Granola OAuth token is invalid":
    "el token OAuth de Granola no es válido",
  "Granola account verification is unavailable":
    "la verificación de la cuenta de Granola no está disponible",
  "Granola account or workspace changed. Reconnect Granola.":
    "La cuenta o el espacio de trabajo de Granola cambió. Vuelve a conectar Granola.",
  "Superhuman Docs is connected in another Personal workspace":
    "Superhuman Docs está conectado en otro espacio personal",
  "The Codex account this run used is at its usage limit.":
    "La cuenta de Codex que usó esta ejecución llegó a su límite de uso.",
  "This workspace's Claude API key was refused. Add a new one to continue.":
    "Se rechazó la clave de API de Claude de este espacio de trabajo. Añade una nueva para continuar.",
  "This workspace's Gemini API key was refused. Add a new one to continue.":
    "Se rechazó la clave de API de Gemini de este espacio de trabajo. Añade una nueva para continuar.",
  "This workspace's OpenAI API key was refused. Add a new one to continue.":
    "Se rechazó la clave de API de OpenAI de este espacio de trabajo. Añade una nueva para continuar.",
  "The sign-in for the Codex account this run used has ended.":
    "La sesión de la cuenta de Codex que usó esta ejecución terminó.",
  "The Codex CLI is not installed on this computer.":
    "La herramienta Codex no está instalada en este equipo.",
  "The Gemini CLI is not installed on this computer.":
    "La herramienta Gemini no está instalada en este equipo.",
  "Claude Code is not installed on this computer.":
    "Claude Code no está instalado en este equipo.",
  "NVIDIA is not available for your brain. Open Connect to use your Claude plan or an Anthropic API key.":
    "NVIDIA no está disponible para tu cerebro. Abre Conectar para usar tu plan de Claude o una clave de API de Anthropic.",
  "Could not reach your AI just now.":
    "No se pudo llegar a tu IA ahora mismo.",
  "This workspace has no AI account or API key it can use yet, so nothing ran.":
    "Este espacio de trabajo aún no tiene ninguna cuenta de IA ni clave de API que pueda usar, así que no se ejecutó nada.",
  "cannot read this repository's git config, so it cannot be checked":
    "no se puede leer la configuración git de este repositorio, así que no se puede revisar",

  // The hosted runtime's own refusals, which arrive whole or as the value inside one of the above.
  "The GitHub token no longer reaches {}.":
    "El token de GitHub ya no llega a {}.",
  "no skill with this slug in the portfolio":
    "no hay ninguna habilidad con este nombre en el catálogo",
  "this bearer is not for that workspace":
    "esta credencial no es de ese espacio de trabajo",
  "key account not found":
    "no se encontró la cuenta clave",
  "member bearer required":
    "hace falta la credencial de un miembro",
  "grant revision is stale; reload and try again":
    "la revisión de permisos está desactualizada; vuelve a cargar e inténtalo de nuevo",
  "id must not be empty":
    "el identificador no puede quedar vacío",
  "a preset with this id exists":
    "ya existe un ajuste predefinido con este identificador",
  "preset not found":
    "no se encontró el ajuste predefinido",
  "built-in presets cannot be changed":
    "los ajustes predefinidos integrados no se pueden cambiar",
  "context must be an object":
    "el contexto debe ser un objeto",
  "admin role required":
    "hace falta el rol de administrador",
  "body must be an object":
    "el cuerpo debe ser un objeto",
  "reason is required":
    "hace falta un motivo",
  "audit is not paused":
    "la auditoría no está en pausa",
  "limit must be a number":
    "el límite debe ser un número",
  "limit must be 1 to 8":
    "el límite debe estar entre 1 y 8",
  "observations must be a list":
    "las observaciones deben ser una lista",
  "entries must be a list":
    "las entradas deben ser una lista",
  "each entry needs a floor":
    "cada entrada necesita una base",
  "body must be text":
    "el cuerpo debe ser texto",
  "unknown pass kind":
    "tipo de repaso desconocido",
  "brief must be text":
    "el resumen debe ser texto",
  "this workspace has no team room":
    "este espacio de trabajo no tiene sala de equipo",
  "Authorization bearer token required":
    "hace falta el token de autorización",
  "call not found":
    "no se encontró la llamada",
  "source revision changed":
    "la revisión del origen cambió",
  "dispatch not allowed":
    "no se permite el envío",
  "settlement store unavailable":
    "el registro de liquidaciones no está disponible",
  "settlement does not match the admitted dispatch":
    "la liquidación no coincide con el envío admitido",
  "resolution is stale":
    "la resolución está desactualizada",
  "a client answer names no event":
    "una respuesta de cliente no nombra ningún evento",
  "limit must be a whole number":
    "el límite debe ser un número entero",
  "item not found":
    "no se encontró el elemento",
  "an Idempotency-Key is required":
    "hace falta una clave de idempotencia",
  "a decision needs a body and content of type decision":
    "una decisión necesita un cuerpo y un contenido de tipo decisión",
  "document not found":
    "no se encontró el documento",
  "label is required":
    "hace falta una etiqueta",
  "connected account not found":
    "no se encontró la cuenta conectada",
  "unknown credential source":
    "origen de credencial desconocido",
  "secret must not be empty":
    "el secreto no puede quedar vacío",
  "operator access required for the shared OAuth apps":
    "hace falta acceso de operador para las aplicaciones OAuth compartidas",
  "admin access required for this tenant":
    "hace falta acceso de administrador en este espacio de trabajo",
  "source is required":
    "hace falta un origen",
  "authorization state is unknown or was used":
    "el estado de autorización es desconocido o ya se usó",
  "a rules object is required":
    "hace falta un objeto de reglas",
  "run not found":
    "no se encontró la ejecución",
  "no sync state":
    "no hay estado de sincronización",
  "person routing revision is stale":
    "la revisión del enrutamiento por persona está desactualizada",
  "unknown rule id":
    "identificador de regla desconocido",
  "review item not found":
    "no se encontró el elemento de revisión",
  "unknown record type":
    "tipo de registro desconocido",
  "content must be an object":
    "el contenido debe ser un objeto",
  "content type does not match the route":
    "el tipo de contenido no coincide con la ruta",
  "unknown decision type":
    "tipo de decisión desconocido",
  "decision not found":
    "no se encontró la decisión",
  "evidence not found":
    "no se encontraron las pruebas",
  "an entry must be an object":
    "una entrada debe ser un objeto",
  "account is required":
    "hace falta una cuenta",
  "focus must be text":
    "el enfoque debe ser texto",
  "edge attestation refused: the scan verdicts are stale":
    "se rechazó la certificación perimetral: los veredictos del análisis están desactualizados",
  "activity cursor is invalid":
    "la posición de la actividad no es válida",
  "activity cursor expired":
    "la posición de la actividad caducó",
  "cursor is required":
    "hace falta una posición",
  "activity cursor is stale":
    "la posición de la actividad está desactualizada",
  "only a workspace owner can change Home metrics":
    "solo quien es propietario del espacio de trabajo puede cambiar los indicadores de Inicio",
  "invalid KPI configuration":
    "la configuración de indicadores no es válida",
  "revision is stale":
    "la revisión está desactualizada",
  "label, terms, weight and active are required":
    "hacen falta la etiqueta, los términos, el peso y si está activo",
  "goal cap reached for this tenant":
    "se alcanzó el límite de objetivos de este espacio de trabajo",
  "action is required":
    "hace falta una acción",
  "unknown override action":
    "acción de ajuste desconocida",
  "layout is required":
    "hace falta una disposición",
  "bearer does not belong to this tenant":
    "la credencial no pertenece a este espacio de trabajo",
  "linear source was changed by another request":
    "otra solicitud cambió la fuente de Linear",
  "no Linear key is stored":
    "no hay ninguna clave de Linear guardada",
  "this bearer speaks for another workspace":
    "esta credencial habla por otro espacio de trabajo",
  "no such content idea":
    "no existe esa idea de contenido",
  "the idea changed since it was read":
    "la idea cambió desde que se leyó",
  "the seat fields are set by an operator":
    "los campos de la plaza los fija un operador",
  "marketing is not configured for this workspace":
    "marketing no está configurado en este espacio de trabajo",
  "run the brief first":
    "primero genera el resumen",
  "no such call account":
    "no existe esa cuenta de llamadas",
  "no such rule":
    "no existe esa regla",
  "invalid WorkOS access token":
    "el token de acceso de WorkOS no es válido",
  "WorkOS access token expired":
    "el token de acceso de WorkOS caducó",
  "bearer has no member":
    "la credencial no tiene ningún miembro",
  "personal scope not provisioned":
    "el espacio personal no está preparado",
  "passkey recovery not enrolled":
    "la recuperación con llave de acceso no está configurada",
  "Idempotency-Key header required":
    "hace falta la cabecera Idempotency-Key",
  "name is required":
    "hace falta un nombre",
  "idempotency key reused with a different request":
    "la clave de idempotencia se reutilizó con otra solicitud",
  "text is required":
    "hace falta texto",
  "priority must be between 0 and 1":
    "la prioridad debe estar entre 0 y 1",
  "to-do cap reached":
    "se alcanzó el límite de tareas",
  "answers must be a list of at most 3":
    "las respuestas deben ser una lista de 3 como máximo",
  "each answer needs kind and text":
    "cada respuesta necesita un tipo y un texto",
  "items and deleted must be lists":
    "los elementos y los borrados deben ser listas",
  "batch too large":
    "el lote es demasiado grande",
  "deleted paths must be text":
    "las rutas borradas deben ser texto",
  "no reviewers are designated yet":
    "aún no hay revisores designados",
  "a media id is not one of this workspace's uploads":
    "un identificador de archivo no es de las subidas de este espacio de trabajo",
  "no such post":
    "no existe esa publicación",
  "only an admin may change the reviewers":
    "solo un administrador puede cambiar los revisores",
  "the review policy changed":
    "la política de revisión cambió",
  "every reviewer must be a member of the workspace":
    "cada revisor debe ser miembro del espacio de trabajo",
  "a file part is required":
    "hace falta un archivo",
  "that content type cannot be posted":
    "ese tipo de contenido no se puede publicar",
  "that file is too large":
    "ese archivo es demasiado grande",
  "no such media":
    "no existe ese archivo",
  "an entity cannot be merged into itself":
    "una entidad no se puede fusionar consigo misma",
  "entity not found":
    "no se encontró la entidad",
  "type is required":
    "hace falta un tipo",
  "writing pack not enabled for this workspace":
    "el paquete de escritura no está activado en este espacio de trabajo",
  "unknown message in after":
    "mensaje desconocido en la posición indicada",
  "no team room for this workspace":
    "no hay sala de equipo en este espacio de trabajo",
  "body is empty":
    "el cuerpo está vacío",
  "Idempotency-Key is required":
    "hace falta una clave de idempotencia",
  "decision is required":
    "hace falta una decisión",
  "idempotency key reused with another request":
    "la clave de idempotencia se reutilizó con otra solicitud",
  "no active membership":
    "no hay ninguna membresía activa",
  "invalid token: Signature verification failed":
    "token no válido: falló la verificación de la firma",
  "sales pack not active":
    "el paquete de ventas no está activo",
  "sales contract update required":
    "hace falta actualizar el contrato de ventas",
  "only a workspace admin may activate the sales pack":
    "solo un administrador del espacio de trabajo puede activar el paquete de ventas",
  "Client record not found":
    "no se encontró el registro del cliente",
  "Client record changed":
    "el registro del cliente cambió",
  "only an admin may delete or restore a client":
    "solo un administrador puede borrar o restaurar un cliente",
  "a touch required":
    "hace falta un contacto",
  "Touch not found":
    "no se encontró el contacto",
  "only the author or an admin may change an entry":
    "solo quien escribió la entrada o un administrador puede cambiarla",
  "client not found":
    "no se encontró el cliente",
  "client record changed":
    "el registro del cliente cambió",
  "content and Idempotency-Key required":
    "hacen falta el contenido y la clave de idempotencia",
  "only an admin may set the pipeline":
    "solo un administrador puede definir el embudo",
  "a setup required":
    "hace falta una configuración",
  "statuses need a name and a stage":
    "los estados necesitan un nombre y una etapa",
  "a move must name a status of the setup":
    "un movimiento debe nombrar un estado de la configuración",
  "no such record":
    "no existe ese registro",
  "kind account or contact and an id required":
    "hace falta el tipo (cuenta o contacto) y un identificador",
  "admin access required":
    "hace falta acceso de administrador",
  "not a member":
    "no eres miembro",
  "invalid role or teammates":
    "el rol o los compañeros no son válidos",
  "token has no organization":
    "el token no tiene ninguna organización",
  "not a member of any workspace of this organization":
    "no eres miembro de ningún espacio de trabajo de esta organización",
  "team membership revoked":
    "se revocó tu pertenencia al equipo",
  "operator or tenant-self bearer required for scope summary":
    "hace falta una credencial de operador o del propio espacio para el resumen del espacio",
  "wish not found":
    "no se encontró el deseo",
  "status change not allowed":
    "no se permite ese cambio de estado",
  "only an administrator may triage":
    "solo un administrador puede clasificar",
  "lane and confidence are required":
    "hacen falta el carril y la confianza",
  "only an administrator may record a build outcome":
    "solo un administrador puede registrar el resultado de una compilación",
  "unknown control route":
    "ruta de control desconocida",
  "Your {} sign-in on this computer has expired. Sign in again in Connect's {} section, then try again.":
    "Tu inicio de sesión de {} en este equipo caducó. Vuelve a iniciar sesión en la sección {} de Conectar y vuelve a intentarlo.",
  "{} refused this workspace's API key. Add a new one in Settings → Models, keys and agents, then try again.":
    "{} rechazó la clave de API de este espacio de trabajo. Añade una nueva en Ajustes → Modelos, claves y agentes y vuelve a intentarlo.",
  "{} has reached its rate or usage limit for now. Wait a few minutes, or choose another model.":
    "{} llegó por ahora a su límite de peticiones o de uso. Espera unos minutos o elige otro modelo.",
  "{} is overloaded right now. Try again in a minute, or choose another model.":
    "{} está saturado ahora mismo. Vuelve a intentarlo en un minuto o elige otro modelo.",
  "{} refused this request: {}. Change the request or choose another model, then try again.":
    "{} rechazó esta petición: {}. Cambia la petición o elige otro modelo y vuelve a intentarlo.",
  "{} refused this request. Change the request or choose another model, then try again.":
    "{} rechazó esta petición. Cambia la petición o elige otro modelo y vuelve a intentarlo.",
  "{} cannot answer: the account's credit balance is too low. Add credit or change the plan in the account's billing settings, or choose another model.":
    "{} no puede responder: el saldo de crédito de la cuenta es demasiado bajo. Añade crédito o cambia el plan en la facturación de la cuenta, o elige otro modelo.",
  "{} did not permit this request: {}. Check what the account may use, or choose another model.":
    "{} no permitió esta petición: {}. Comprueba qué puede usar la cuenta o elige otro modelo.",
  "{} did not permit this request. Check what the account may use, or choose another model.":
    "{} no permitió esta petición. Comprueba qué puede usar la cuenta o elige otro modelo.",
  "{} had a problem answering. Try again in a few minutes, or choose another model.":
    "{} tuvo un problema al responder. Vuelve a intentarlo en unos minutos o elige otro modelo.",
  "Velmoria could not reach {}. Check your internet connection, then try again.":
    "Velmoria no pudo contactar con {}. Comprueba tu conexión a internet y vuelve a intentarlo.",
  "Velmoria could not reach {} on this computer. Start {}, then try again.":
    "Velmoria no pudo contactar con {} en este equipo. Inicia {} y vuelve a intentarlo.",
  "{} answered in a form Velmoria could not read. Try again, or choose another model.":
    "{} respondió de una forma que Velmoria no pudo leer. Vuelve a intentarlo o elige otro modelo.",
  "{} could not start: {} is missing from Velmoria's installation. Reinstall Velmoria Studio, then try again.":
    "{} no pudo iniciarse: falta {} en la instalación de Velmoria. Vuelve a instalar Velmoria Studio e inténtalo de nuevo.",
  "{} could not start: {} is not on this computer any more. Install it again, or choose another model, then try again.":
    "{} no pudo iniciarse: {} ya no está en este equipo. Vuelve a instalarlo o elige otro modelo, e inténtalo de nuevo.",
  "{} could not start: {} is not a program this computer may run. Install it again, or choose another model, then try again.":
    "{} no pudo iniciarse: {} no es un programa que este equipo pueda ejecutar. Vuelve a instalarlo o elige otro modelo, e inténtalo de nuevo.",
  "{} could not start on this computer: {}. Try again; if it keeps happening, choose another model.":
    "{} no pudo iniciarse en este equipo: {}. Vuelve a intentarlo; si sigue pasando, elige otro modelo.",
  "that video is too large. Videos go up to 100 MB":
    "ese vídeo es demasiado grande. Los vídeos pueden ocupar hasta 100 MB",
  "{} has to be a real date, like 2026-10-08.":
    "{} tiene que ser una fecha real, como 2026-10-08.",
  "Velmoria could not find this computer's app-data folder for the Python runtime":
    "Velmoria no encontró la carpeta de datos de aplicaciones de este equipo para el entorno de Python",
  "Claude Max (the `claude` CLI) was not detected. Writing drafts run on your own Claude Max subscription at zero added API cost and count toward its weekly usage limit. Sign in to Claude Code, or link a Max account in Connect.":
    "No se detectó Claude Max (el programa `claude`). Los borradores se escriben con tu propia suscripción de Claude Max, sin coste de API añadido, y cuentan para su límite de uso semanal. Inicia sesión en Claude Code o vincula una cuenta Max en Conectar.",
  "`{}` is not a file, so it cannot be committed on its own":
    "`{}` no es un archivo, así que no se puede confirmar por separado",
  "this repo has no `origin` remote to push to":
    "este repositorio no tiene un remoto `origin` al que enviar",
  "The command {} started a program that did not answer as a tool server, so the server was not added. Check that the command starts a tool server (its instructions name the command to use), then add it again.":
    "El comando {} inició un programa que no respondió como servidor de herramientas, así que no se añadió el servidor. Comprueba que el comando inicia un servidor de herramientas (sus instrucciones indican el comando que hay que usar) y vuelve a añadirlo.",
  "{} could not start: no program named {} is on this computer now. Install it again, or choose another model, then try again.":
    "{} no pudo iniciarse: ahora no hay ningún programa llamado {} en este equipo. Vuelve a instalarlo o elige otro modelo, e inténtalo de nuevo.",
  "{} could not start: {} runs with {}, which is not on this computer any more. Install the program again, or choose another model, then try again.":
    "{} no pudo iniciarse: {} se ejecuta con {}, que ya no está en este equipo. Vuelve a instalar el programa o elige otro modelo, e inténtalo de nuevo.",
  "Velmoria does not expand $HOME or ~ in a tool server's command, so {} names no program. Write the full path ({}{}) instead.":
    "Velmoria no expande $HOME ni ~ en el comando de un servidor de herramientas, así que {} no nombra ningún programa. Escribe la ruta completa ({}{}).",
  "Velmoria does not expand $HOME or ~ in a tool server's command, so {} names no program. Write the full path instead, beginning with the home folder.":
    "Velmoria no expande $HOME ni ~ en el comando de un servidor de herramientas, así que {} no nombra ningún programa. Escribe la ruta completa, empezando por la carpeta personal.",
  "The tool server wrote something that is not a tool-server message, so Velmoria stopped talking to it. Check that its command starts a tool server and prints nothing else on its output, then try again.":
    "El servidor de herramientas escribió algo que no es un mensaje de servidor de herramientas, así que Velmoria dejó de hablar con él. Comprueba que su comando inicia un servidor de herramientas y no escribe nada más en su salida, y vuelve a intentarlo.",
  "Velmoria cannot run models through LM Studio yet. Choose Ollama or another model in Settings → Models, keys and agents, then try again.":
    "Velmoria todavía no puede usar modelos a través de LM Studio. Elige Ollama u otro modelo en Ajustes → Modelos, claves y agentes y vuelve a intentarlo.",
  "{} is not a regular file (a link, a FIFO, a folder or a device stands in its place), so it was not read. Move it out of the way, then try again.":
    "{} no es un archivo normal (en su lugar hay un enlace, una FIFO, una carpeta o un dispositivo), así que no se leyó. Apártalo y vuelve a intentarlo.",
  "{} is larger than the {} MB a state file may hold, so it was not read. Move it out of the way, then try again.":
    "{} ocupa más de los {} MB que puede ocupar un archivo de estado, así que no se leyó. Apártalo y vuelve a intentarlo.",
  "{} leads to one of the system's own files (such as those in /proc), so it was not read. Move it out of the way, then try again.":
    "{} lleva a uno de los archivos propios del sistema (como los de /proc), así que no se leyó. Apártalo y vuelve a intentarlo.",
  "{} could not be read within {} seconds, so it was not read. Move it out of the way, then try again.":
    "{} no se pudo leer en {} segundos, así que no se leyó. Apártalo y vuelve a intentarlo.",
  "{} is a link to something other than a file of yours, so it was not replaced":
    "{} es un enlace a algo que no es un archivo tuyo, así que no se sustituyó",
  "{} is mounted from elsewhere and could not be written in place, so it was not changed":
    "{} está montado desde otro lugar y no se pudo escribir en su sitio, así que no se cambió",
  // A library a command needs that could not be loaded, and the parts of why.
  "{} could not be loaded ({}), so this cannot be done. Reinstall the {} package (sudo apt-get install --reinstall {}), then start Velmoria Studio again.":
    "No se pudo cargar {} ({}), así que esto no se puede hacer. Vuelve a instalar el paquete {} (sudo apt-get install --reinstall {}) y abre Velmoria Studio de nuevo.",
  "{} could not be loaded ({}), so this cannot be done. Reinstall the package that installs {}, then start Velmoria Studio again.":
    "No se pudo cargar {} ({}), así que esto no se puede hacer. Vuelve a instalar el paquete que instala {} y abre Velmoria Studio de nuevo.",
  "{} could not be loaded ({}), so this cannot be done. Remove the copy {}, which no package installed, then start Velmoria Studio again.":
    "No se pudo cargar {} ({}), así que esto no se puede hacer. Borra la copia {}, que no instaló ningún paquete, y abre Velmoria Studio de nuevo.",
  "its file {} is damaged, its code fails when it is called":
    "su archivo {} está dañado: su código falla al llamarlo",
  "{}: the file is damaged, its code fails when it is called":
    "{}: el archivo está dañado: su código falla al llamarlo",
  "its file {} is damaged, shorter than the library it should hold":
    "su archivo {} está dañado: es más corto que la biblioteca que debería contener",
  "{}: the file is damaged, shorter than the library it should hold":
    "{}: el archivo está dañado: es más corto que la biblioteca que debería contener",
  "its file {} is damaged, its code fails when it is loaded":
    "su archivo {} está dañado: su código falla al cargarse",
  "{}: the file is damaged, its code fails when it is loaded":
    "{}: el archivo está dañado: su código falla al cargarse",
  "its file {} is damaged, its content is not what its package installed":
    "su archivo {} está dañado: su contenido no es el que instaló su paquete",
  "it or a library it needs is damaged: loading it did not end within {} seconds":
    "la biblioteca o una de las que necesita está dañada: su carga no terminó en {} segundos",
  "it or a library it needs is damaged: loading it ended the process that tried ({})":
    "la biblioteca o una de las que necesita está dañada: al cargarla se terminó el proceso que lo intentaba ({})",
  "it or a library it needs is damaged: loading it ended the process that tried before it was done":
    "la biblioteca o una de las que necesita está dañada: al cargarla se terminó el proceso que lo intentaba antes de acabar",
  "it could not be checked before loading: {}":
    "no se pudo comprobar antes de cargarla: {}",
};

// Names the back end puts into its refusals (the field a check is about), in Spanish.
export const backendWords: Readonly<Record<string, string>> = {
  "A city": "Una ciudad",
  "A companion's name": "El nombre de un acompañante",
  "A country": "Un país",
  "A departure date": "Una fecha de salida",
  "A name": "Un nombre",
  "A stop note": "Una nota de parada",
  "An arrival date": "Una fecha de llegada",
  "The area": "La zona",
  "The award": "El premio",
  "The award's source": "La fuente del premio",
  "The companions list": "La lista de acompañantes",
  "The date": "La fecha",
  "The end date": "La fecha de fin",
  "The export date": "La fecha de exportación",
  "The link": "El enlace",
  "The note": "La nota",
  "The notes": "Las notas",
  "The shelf": "El estante",
  "The source": "La fuente",
  "The start date": "La fecha de inicio",
  "The trip name": "El nombre del viaje",
  "Your AI provider": "Tu proveedor de IA",
};
