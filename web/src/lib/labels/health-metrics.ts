import { defineTexts, useTexts } from "../../i18n/locale";
import { humanise } from "./humanise";

// The metrics health readings are filed under, as they read inside a sentence ("based on 12
// readings (hours of sleep, steps)"). Readings carry whatever metric their source names, so the
// common ones are named here; another reads as lower-case words rather than its key.
const en: Record<string, string> = {
  sleep: "sleep",
  sleep_hours: "hours of sleep",
  sleep_minutes: "minutes of sleep",
  sleep_score: "sleep score",
  steps: "steps",
  distance_km: "distance",
  active_minutes: "active minutes",
  exercise_minutes: "exercise minutes",
  workouts: "workouts",
  calories: "calories",
  active_calories: "active calories",
  heart_rate: "heart rate",
  resting_heart_rate: "resting heart rate",
  resting_hr: "resting heart rate",
  hrv: "heart rate variability",
  hrv_ms: "heart rate variability",
  blood_pressure: "blood pressure",
  systolic: "systolic pressure",
  diastolic: "diastolic pressure",
  blood_glucose: "blood sugar",
  glucose: "blood sugar",
  spo2: "blood oxygen",
  oxygen_saturation: "blood oxygen",
  respiratory_rate: "breathing rate",
  vo2_max: "VO₂ max",
  body_temperature: "body temperature",
  temperature: "temperature",
  weight: "weight",
  weight_kg: "weight",
  body_fat: "body fat",
  water_ml: "water drunk",
  water: "water drunk",
  mood: "mood",
  energy: "energy",
  stress: "stress",
  meditation_minutes: "minutes of meditation",
};
const es: Record<string, string> = {
  sleep: "sueño",
  sleep_hours: "horas de sueño",
  sleep_minutes: "minutos de sueño",
  sleep_score: "puntuación del sueño",
  steps: "pasos",
  distance_km: "distancia",
  active_minutes: "minutos activos",
  exercise_minutes: "minutos de ejercicio",
  workouts: "entrenamientos",
  calories: "calorías",
  active_calories: "calorías activas",
  heart_rate: "frecuencia cardiaca",
  resting_heart_rate: "frecuencia cardiaca en reposo",
  resting_hr: "frecuencia cardiaca en reposo",
  hrv: "variabilidad de la frecuencia cardiaca",
  hrv_ms: "variabilidad de la frecuencia cardiaca",
  blood_pressure: "tensión arterial",
  systolic: "tensión sistólica",
  diastolic: "tensión diastólica",
  blood_glucose: "glucosa en sangre",
  glucose: "glucosa en sangre",
  spo2: "oxígeno en sangre",
  oxygen_saturation: "oxígeno en sangre",
  respiratory_rate: "frecuencia respiratoria",
  vo2_max: "VO₂ máx.",
  body_temperature: "temperatura corporal",
  temperature: "temperatura",
  weight: "peso",
  weight_kg: "peso",
  body_fat: "grasa corporal",
  water_ml: "agua bebida",
  water: "agua bebida",
  mood: "estado de ánimo",
  energy: "energía",
  stress: "estrés",
  meditation_minutes: "minutos de meditación",
};

function metricOf(table: Record<string, string>, metric: string): string {
  const key = metric.trim().toLowerCase().replace(/[\s\-]+/g, "_");
  return Object.hasOwn(table, key) ? table[key] : humanise(key).toLowerCase();
}

export const healthMetricTexts = defineTexts({ metric: (metric: string) => metricOf(en, metric) }, { metric: (metric: string) => metricOf(es, metric) });

/** Metrics as a list in a sentence: each named once, in the order given, blanks left out. */
export function metricList(metric: (metric: string) => string, metrics: readonly string[]): string {
  return [...new Set(metrics.filter((m) => m.trim() !== "").map(metric))].join(", ");
}

/** The metrics readings cover, as the member reads them in a sentence. */
export function useHealthMetricList(): (metrics: readonly string[]) => string {
  const { metric } = useTexts(healthMetricTexts);
  return (metrics) => metricList(metric, metrics);
}
