/** Build-time setting: the service's root address, without a trailing slash. */
declare const __SERVICE_BASE_URL__: string;
