/** Hands bytes the back end made to the browser as a download under `name`. */
export function saveBytes(bytes: readonly number[], name: string, type: string): void {
  const blob = new Blob([Uint8Array.from(bytes)], { type });
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.style.display = "none";
  document.body.appendChild(link);
  link.click();
  link.remove();
  // The download has its own copy once started; the address can go.
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}
