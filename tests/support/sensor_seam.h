// The host build's seam into the motion report's arithmetic (user/VELTOR.cpp,
// host build only): the scaling of a total to its figure, and the totals'
// wrap-around addition, exactly as Read_Data_burst uses them.
#pragma once

int veltor_host_distance_of(int total);
int veltor_host_wrapping_add(int total, int count);
