// Pictures go to the publish queue as JPEG at most 1440 pixels wide (the platform refuses PNG
// posts), converted here in the page before they are sent as base64.

import { base64Of } from "../../lib/base64";

export const MAX_IMAGE_WIDTH = 1440;

/** The size a picture is drawn at: its own, or scaled down to MAX_IMAGE_WIDTH keeping its shape. */
export function fittedSize(width: number, height: number): { width: number; height: number } {
  if (width <= MAX_IMAGE_WIDTH) return { width, height };
  return { width: MAX_IMAGE_WIDTH, height: Math.max(1, Math.round((height * MAX_IMAGE_WIDTH) / width)) };
}

/** The picture as JPEG bytes in base64, drawn at its fitted size. */
export async function jpegBase64(file: Blob): Promise<string> {
  const bitmap = await createImageBitmap(file);
  const size = fittedSize(bitmap.width, bitmap.height);
  const canvas = document.createElement("canvas");
  canvas.width = size.width;
  canvas.height = size.height;
  const context = canvas.getContext("2d");
  if (!context) throw new Error("no 2d canvas");
  context.drawImage(bitmap, 0, 0, size.width, size.height);
  bitmap.close();
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/jpeg", 0.9));
  if (!blob) throw new Error("the picture could not be converted");
  return base64Of(new Uint8Array(await blob.arrayBuffer()));
}
