// The status query for a station's server, chosen by the station's `apiType`.
import { fetchCentovaCastStats } from './centova';
import { fetchIcecastStats } from './icecast';
import { fetchShoutcastStats } from './shoutcast';
import type { SendRequest, StreamStats } from './stream-stats';

/** Chooses the status query by `apiType` (exact, case-sensitive names); "auto" tries Shoutcast, then Icecast. */
export async function fetchCentovaMetadata(
  sendRequest: SendRequest,
  baseUrl: string,
  apiType: string = 'auto',
  username: string | null = null,
): Promise<StreamStats | null> {
  try {
    console.log('fetchCentovaMetadata called:', { baseUrl, apiType, username });
    if (apiType === 'centova' || apiType === 'centovacast') {
      console.log('Pozivam fetchCentovaCastStats...');
      const result = await fetchCentovaCastStats(sendRequest, baseUrl, username);
      console.log('fetchCentovaCastStats rezultat:', result);
      if (result) return result;
    } else if (apiType === 'shoutcast' || apiType === 'auto' || apiType === 'icecast') {
      if (apiType !== 'icecast') {
        console.log('Pozivam fetchShoutcastStats...');
        const result = await fetchShoutcastStats(sendRequest, baseUrl);
        console.log('fetchShoutcastStats rezultat:', result);
        if (result) return result;
      }
      if (apiType !== 'shoutcast') {
        console.log('Pozivam fetchIcecastStats...');
        const result = await fetchIcecastStats(sendRequest, baseUrl);
        console.log('fetchIcecastStats rezultat:', result);
        if (result) return result;
      }
    }
    console.log('fetchCentovaMetadata: nijedan API nije vratio podatke');
    return null;
  } catch (error) {
    console.error('Error fetching Centova metadata:', error);
    return null;
  }
}
