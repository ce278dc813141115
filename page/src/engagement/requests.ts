// The engagement features' calls of the maker's service: the banners, station proposals and the
// contact address. Through serviceFetch, like every call of the service.
import { pageHost } from '../host';
import { postJson, serviceFetch } from '../service';
import type { Banner } from '../types';
import { normalizeUrl } from '../url';

/** The form's fields of a station proposal, as typed. */
export interface StationForm {
  name: string;
  streamUrl: string;
  apiUrl: string;
  apiType: string;
  username: string;
  genre: string;
  quality: string;
  accent: string;
  listeners: string;
}

/** A station proposal as sent: the form's fields (addresses completed) and the time of sending. */
export interface StationSubmission extends StationForm {
  createdAt: number;
}

export type SubmitOutcome =
  | { outcome: 'accepted'; message?: string }
  | { outcome: 'refused'; message?: string }
  | { outcome: 'failed' };

/**
 * The banners to show: a new list (possibly empty), null for "keep what you have" (the answer
 * lacks `success` true or a list), or the empty list after a failure, which is written to the console.
 */
export async function fetchBanners(): Promise<Banner[] | null> {
  try {
    const response = await serviceFetch('/api/banners');
    if (!response.ok) throw new Error('Failed to fetch banners');
    const answer = await response.json();
    if (answer?.success === true && Array.isArray(answer.banners)) return answer.banners as Banner[];
    return null;
  } catch (error) {
    console.error('Error fetching banners:', error);
    return [];
  }
}

/** The proposal body: the addresses trimmed and completed, stamped with the time of sending. */
export function buildStationSubmission(form: StationForm, createdAt: number): StationSubmission {
  return {
    name: form.name,
    streamUrl: normalizeUrl(form.streamUrl.trim()),
    apiUrl: normalizeUrl(form.apiUrl.trim()),
    apiType: form.apiType,
    username: form.username,
    genre: form.genre,
    quality: form.quality,
    accent: form.accent,
    listeners: form.listeners,
    createdAt,
  };
}

function messageOf(answer: unknown): { message?: string } {
  const message = (answer as { message?: unknown } | null)?.message;
  return typeof message === 'string' ? { message } : {};
}

/** Accepted or refused by the service (with its message, if any), or failed (no JSON answer). */
export async function submitStation(submission: StationSubmission): Promise<SubmitOutcome> {
  const s = submission;
  const body = JSON.stringify({
    name: s.name,
    streamUrl: s.streamUrl,
    apiUrl: s.apiUrl,
    apiType: s.apiType,
    username: s.username,
    genre: s.genre,
    quality: s.quality,
    accent: s.accent,
    listeners: s.listeners,
    createdAt: s.createdAt,
  });
  try {
    const response = await postJson('/api/stations/submit', body);
    const answer: unknown = await response.json();
    const success = (answer as { success?: unknown } | null)?.success === true;
    return { outcome: response.ok && success ? 'accepted' : 'refused', ...messageOf(answer) };
  } catch (error) {
    console.error('Error submitting station:', error);
    return { outcome: 'failed' };
  }
}

/**
 * Leaves a contact address (already trimmed, non-empty, with "@"). True when the service took it;
 * a refusal is silent, a failure is written to the console.
 */
export async function sendContactEmail(email: string): Promise<boolean> {
  try {
    const { installationId } = await pageHost.getInstallationIdentity();
    const response = await postJson('/api/license/contact', JSON.stringify({ installationId, email }));
    const answer: unknown = await response.json();
    return response.ok && (answer as { success?: unknown } | null)?.success === true;
  } catch (error) {
    console.error('Greška pri snimanju email-a:', error);
    return false;
  }
}
